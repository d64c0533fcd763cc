// What the processes of an MPI job send each other: plain bytes, written and
// read in the same order (every rank runs the same build on the same kind of
// machine). A job: its number, frames and points, in a paired run each
// configuration's first active point, and the frames themselves where rank 0
// draws them; an answer: the job's number, the slot of
// the thread that decoded it, per frame the state words after it and per point
// and configuration the compact outcome, then the decodings that failed.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "engine/frame_job.hpp"

namespace vardek {

inline constexpr long long stop_job = -1;  // the job number that ends a decoding thread

class packer {
public:
    template <class V>
    void put(V v) {
        const auto at = bytes_.size();
        bytes_.resize(at + sizeof v);
        std::memcpy(bytes_.data() + at, &v, sizeof v);
    }
    template <class V>
    void put_all(std::span<const V> v) {
        const auto at = bytes_.size();
        bytes_.resize(at + v.size_bytes());
        if (!v.empty()) std::memcpy(bytes_.data() + at, v.data(), v.size_bytes());
    }
    void put_text(const std::string& s);
    std::vector<char>& bytes() { return bytes_; }

private:
    std::vector<char> bytes_;
};

// Reads what a packer wrote; a message shorter than its contents ends the run (status 5).
class unpacker {
public:
    explicit unpacker(std::span<const char> bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}
    template <class V>
    V get() {
        V v;
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    template <class V>
    void get_all(std::span<V> v) {
        if (!v.empty()) std::memcpy(v.data(), take(v.size_bytes()), v.size_bytes());
    }
    std::string get_text();

private:
    const char* take(std::size_t n);
    std::span<const char> bytes_;
    std::size_t at_;
};

// A job as rank 0 sends it; with send_frames, the frames it drew (the rest of
// each is rebuilt from its information bits).
std::vector<char> pack_job(const frame_job& job, bool send_frames, bool qam);
std::vector<char> pack_stop_job();

// Reads a job into `job` (its buffers reused); false for the stop job. With
// frames sent, they are rebuilt for the layout and information set of the run.
bool unpack_job(std::span<const char> bytes, frame_job& job, bool frames_sent, const drawing_layout& layout,
                const run_code& code);

// The answer to a job, from the thread in slot `slot`.
std::vector<char> pack_answer(frame_job& job, int slot);

// The job number and slot of an answer.
struct answer_head {
    long long id = 0;
    int slot = 0;
};
answer_head read_answer_head(std::span<const char> bytes);

// The outcomes, state words and failures of an answer into the job it answers.
void unpack_answer(std::span<const char> bytes, frame_job& job);

}  // namespace vardek
