#include "mpi/mpi_run.hpp"

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/myservs.hpp"
#include "common/records.hpp"
#include "driver/accounting.hpp"
#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "driver/entry.hpp"
#include "driver/simulation.hpp"
#include "driver/stop_signals.hpp"

namespace vardek {
namespace {

constexpr int outcome_tag = 1;
constexpr int job_tag_base = 100;  // + the thread's index on its rank
constexpr int jobs_per_thread = 2;  // one decoding, one waiting: no thread waits for rank 0
constexpr long long stop_job = -1;

// ---------------------------------------------------------------------------
// Messages: plain bytes, written and read in the same order.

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
    void put_text(const std::string& s) {
        put(static_cast<std::int32_t>(s.size()));
        put_all(std::span<const char>(s.data(), s.size()));
    }
    std::vector<char>& bytes() { return bytes_; }

private:
    std::vector<char> bytes_;
};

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
    std::string get_text() {
        const auto n = static_cast<std::size_t>(get<std::int32_t>());
        return std::string(take(n), n);
    }
    std::size_t position() const { return at_; }

private:
    const char* take(std::size_t n) {
        if (at_ + n > bytes_.size()) fail(status_short_read, "Error in vardek-mpi: a short message between ranks\n");
        const char* p = bytes_.data() + at_;
        at_ += n;
        return p;
    }
    std::span<const char> bytes_;
    std::size_t at_;
};

// Waits for a message without holding a CPU (the decoding threads of the host
// need them): a probe, then a short sleep.
std::vector<char> receive(int source, int tag, int* from = nullptr) {
    for (;;) {
        int found = 0;
        MPI_Message message;
        MPI_Status status;
        MPI_Improbe(source, tag, MPI_COMM_WORLD, &found, &message, &status);
        if (found != 0) {
            int count = 0;
            MPI_Get_count(&status, MPI_BYTE, &count);
            std::vector<char> bytes(static_cast<std::size_t>(count));
            MPI_Mrecv(bytes.data(), count, MPI_BYTE, &message, MPI_STATUS_IGNORE);
            if (from != nullptr) *from = status.MPI_SOURCE;
            return bytes;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void send_now(std::vector<char>& bytes, int dest, int tag) {
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, dest, tag, MPI_COMM_WORLD);
}

template <class V>
void broadcast(V& v) {
    MPI_Bcast(&v, static_cast<int>(sizeof v), MPI_BYTE, 0, MPI_COMM_WORLD);
}

void broadcast_ints(std::vector<int>& v) {
    MPI_Bcast(v.data(), static_cast<int>(v.size()), MPI_INT, 0, MPI_COMM_WORLD);
}

// One decoding's outcome: the point is implied by the order of the points.
void put_outcome(packer& out, const decoding_outcome& o) {
    out.put(static_cast<std::int32_t>(o.last_iter));
    out.put(static_cast<std::int32_t>(o.bit_errors.size()));
    out.put(static_cast<std::int32_t>(o.stopping.reason));
    out.put(static_cast<std::int32_t>(o.stopping.stop_iter));
    out.put(static_cast<std::uint8_t>((o.stopping.crc_checked ? 1 : 0) | (o.stopping.went_on ? 2 : 0)));
    out.put(o.stopping.crc_current);
    out.put(o.stopping.crc_previous);
    out.put_all(std::span<const int>(o.bit_errors));
}

void get_outcome(unpacker& in, decoding_outcome& o) {
    o.last_iter = in.get<std::int32_t>();
    o.bit_errors.resize(static_cast<std::size_t>(in.get<std::int32_t>()));
    o.stopping.reason = static_cast<stop_reason>(in.get<std::int32_t>());
    o.stopping.stop_iter = in.get<std::int32_t>();
    const auto flags = in.get<std::uint8_t>();
    o.stopping.crc_checked = (flags & 1) != 0;
    o.stopping.went_on = (flags & 2) != 0;
    o.stopping.crc_current = in.get<std::uint32_t>();
    o.stopping.crc_previous = in.get<std::uint32_t>();
    in.get_all(std::span<int>(o.bit_errors));
}

// A drawn frame as rank 0 sends it: the rest is rebuilt from the information bits.
void put_frame(packer& out, const drawn_frame& f, bool qam) {
    out.put(static_cast<std::int32_t>(f.first_point));
    out.put(f.lfsr_after);
    out.put(f.unif_after);
    std::vector<std::uint8_t> bits(f.uncodedK.begin(), f.uncodedK.end());
    out.put_all(std::span<const std::uint8_t>(bits));
    const std::vector<double>& noise = qam ? f.channel_noise : f.noise;
    out.put(static_cast<std::int32_t>(noise.size()));
    out.put_all(std::span<const double>(noise));
}

void get_frame(unpacker& in, drawn_frame& f, const drawing_layout& layout) {
    f.first_point = in.get<std::int32_t>();
    f.draws_per_point = layout.qam_draws;
    f.lfsr_after = in.get<std::uint32_t>();
    f.unif_after = in.get<std::uint32_t>();
    std::vector<std::uint8_t> bits(f.uncodedK.size());
    in.get_all(std::span<std::uint8_t>(bits));
    std::copy(bits.begin(), bits.end(), f.uncodedK.begin());
    std::vector<double>& noise = layout.qam ? f.channel_noise : f.noise;
    noise.resize(static_cast<std::size_t>(in.get<std::int32_t>()));
    in.get_all(std::span<double>(noise));
}

// ---------------------------------------------------------------------------
// What every decoding thread of every rank needs of the run.

enum class frame_origin : std::int32_t { blocks, sent, replayed };

template <class T>
struct decoding_run {
    const params_t& params;
    const run_code& code;
    const drawing_layout& layout;
    const frame_workspace<T>& workspace;  // copied for every thread
    frame_origin origin;
};

// One decoding thread: takes jobs (tag job_tag_base + thread) until the stop job,
// answers each with the outcomes of its frames; slot: its number among all threads.
template <class T>
void serve_jobs(const decoding_run<T>& run, int thread, int slot) {
    frame_workspace<T> ws = run.workspace;
    frame_source source(run.params);
    // Threads that draw start the streams as rank 0 did; the others leave them
    // alone (the C library's generator has one state per process, rank 0's).
    if (run.origin != frame_origin::sent) {
        source.setseeds();
        if (run.code.bicm) (void)source.draw_interleaver(run.code.N);
    }
    drawn_frame frame;
    drawn_frame skipped;
    frame_source::shape(frame, run.layout);
    int stream_next = run.params.f_num;  // replay: the frame the stream draws next
    decoding_outcome o;
    o.bit_errors.reserve(static_cast<std::size_t>(run.params.max_iter));
    for (;;) {
        const std::vector<char> job = receive(0, job_tag_base + thread);
        unpacker in(job);
        const auto id = in.get<std::int64_t>();
        packer out;
        out.put(id);
        out.put(static_cast<std::int32_t>(slot));
        if (id == stop_job) {
            out.put(std::int32_t{0});
            send_now(out.bytes(), 0, outcome_tag);
            return;
        }
        const int first = in.get<std::int32_t>();
        const int last = in.get<std::int32_t>();
        const int min_point = in.get<std::int32_t>();
        packer body;
        int status = status_ok;
        std::string message;
        try {
            for (int f = first; f <= last; ++f) {
                const std::span<const int> g = run.code.index_g;
                const std::span<const int> b = run.code.index_b;
                const std::span<const int> il = run.code.interleaver;
                if (run.origin == frame_origin::sent) {
                    get_frame(in, frame, run.layout);
                    frame.curr_frame = f;
                    frame_source::rebuild(frame, run.layout, g, b, il);
                } else {
                    if (run.origin == frame_origin::replayed && stream_next < f && skipped.uncodedK.empty())
                        frame_source::shape(skipped, run.layout);
                    for (; run.origin == frame_origin::replayed && stream_next < f; ++stream_next)
                        source.draw(skipped, stream_next, min_point, run.layout, g, b, il);
                    source.draw(frame, f, min_point, run.layout, g, b, il);
                    stream_next = f + 1;
                }
                body.put(frame.lfsr_after);
                body.put(frame.unif_after);
                for (int p = min_point; p < run.params.max_point; ++p) {
                    decode_frame(run.code, frame, p, ws, o);
                    put_outcome(body, o);
                }
            }
        } catch (const vardek_error& e) {
            status = e.status();
            message = e.message();
        }
        out.put(static_cast<std::int32_t>(status));
        if (status != status_ok) out.put_text(message);
        else out.put_all(std::span<const char>(body.bytes()));
        send_now(out.bytes(), 0, outcome_tag);
    }
}

// Where a decoding thread is: its rank and its index there.
struct thread_address {
    int rank = 0;
    int thread = 0;
};

// ---------------------------------------------------------------------------
// Rank 0: hands out jobs of consecutive frames, accounts their outcomes in frame order.

template <class T>
class coordinator {
public:
    coordinator(const decoding_run<T>& run, frame_source& source, std::vector<thread_address> threads)
        : run_(run), source_(source), threads_(std::move(threads)), outstanding_(threads_.size(), 0) {
        // With QAM on one stream the draws depend on the active points: a
        // retirement sets the stream back to the accounted frame. Where it cannot
        // be set back (the C library's generator), one frame at a time.
        redraw_ = run.origin == frame_origin::sent && run.code.qam;
        one_at_a_time_ = redraw_ && !source.rewindable();
        frame_.uncodedK.assign(static_cast<std::size_t>(run.code.K), 1);
        frame_source::shape(drawn_, run.layout);
        accounted_state_ = source.snapshot();
    }

    // Frames f_num .. max_frame; returns the frame counter's final value.
    int run(accounting& account);

    // Sends the stop job to every thread and takes every answer until each has said goodbye.
    void stop_all();

private:
    struct job {
        long long id = 0;
        int first = 0;
        int last = 0;
        int min_point = 0;
        bool received = false;
        std::vector<char> outcome;
        std::size_t cursor = 0;
        std::vector<source_state> after;  // sent frames: the stream after each
    };
    struct pending_send {
        std::vector<char> bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };

    int job_frames() const;
    void hand_out(int min_point);
    void send_job(std::size_t thread, int min_point);
    void post(std::vector<char> bytes, const thread_address& to);
    void take_one();
    void finish_sends(bool wait);

    decoding_run<T> run_;
    frame_source& source_;
    std::vector<thread_address> threads_;
    std::vector<int> outstanding_;
    std::deque<job> jobs_;  // in frame order, from the next frame to account
    std::list<pending_send> sends_;
    long long next_id_ = 0;
    int next_assign_ = 0;
    bool redraw_ = false;
    bool one_at_a_time_ = false;
    drawn_frame frame_;  // what the accounting reads of a frame
    drawn_frame drawn_;  // a frame drawn here to be sent
    source_state accounted_state_;
    decoding_outcome outcome_;
};

template <class T>
int coordinator<T>::job_frames() const {
    if (one_at_a_time_) return 1;
    if (run_.origin == frame_origin::blocks) return std::min(run_.params.frame_block, block_job_frames);
    return sequential_job_frames;
}

template <class T>
void coordinator<T>::post(std::vector<char> bytes, const thread_address& to) {
    sends_.push_back({std::move(bytes), MPI_REQUEST_NULL});
    pending_send& s = sends_.back();
    MPI_Isend(s.bytes.data(), static_cast<int>(s.bytes.size()), MPI_BYTE, to.rank, job_tag_base + to.thread,
              MPI_COMM_WORLD, &s.request);
}

template <class T>
void coordinator<T>::finish_sends(bool wait) {
    for (auto it = sends_.begin(); it != sends_.end();) {
        int done = 0;
        if (wait) {
            MPI_Wait(&it->request, MPI_STATUS_IGNORE);
            done = 1;
        } else {
            MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
        }
        it = done != 0 ? sends_.erase(it) : std::next(it);
    }
}

template <class T>
void coordinator<T>::send_job(std::size_t thread, int min_point) {
    const params_t& p = run_.params;
    job j;
    j.id = next_id_++;
    j.first = next_assign_;
    j.last = std::min(p.max_frame, j.first + job_frames() - 1);
    if (run_.origin == frame_origin::blocks) {
        const long long block_end = ((static_cast<long long>(j.first) - 1) / p.frame_block + 1) * p.frame_block;
        j.last = static_cast<int>(std::min<long long>(j.last, block_end));
    }
    j.min_point = min_point;
    packer out;
    out.put(static_cast<std::int64_t>(j.id));
    out.put(static_cast<std::int32_t>(j.first));
    out.put(static_cast<std::int32_t>(j.last));
    out.put(static_cast<std::int32_t>(j.min_point));
    if (run_.origin == frame_origin::sent) {
        for (int f = j.first; f <= j.last; ++f) {
            source_.draw(drawn_, f, min_point, run_.layout, run_.code.index_g, run_.code.index_b,
                         run_.code.interleaver);
            if (redraw_ && !one_at_a_time_) j.after.push_back(source_.snapshot());
            put_frame(out, drawn_, run_.code.qam);
        }
    }
    post(std::move(out.bytes()), threads_[thread]);
    ++outstanding_[thread];
    next_assign_ = j.last + 1;
    jobs_.push_back(std::move(j));
}

template <class T>
void coordinator<T>::hand_out(int min_point) {
    for (int round = 0; round < jobs_per_thread; ++round)
        for (std::size_t t = 0; t < threads_.size(); ++t) {
            if (next_assign_ > run_.params.max_frame || (one_at_a_time_ && !jobs_.empty())) return;
            if (outstanding_[t] <= round) send_job(t, min_point);
        }
}

// Takes one answer: the outcomes of a job, or a goodbye (answers of discarded jobs are dropped).
template <class T>
void coordinator<T>::take_one() {
    finish_sends(false);
    std::vector<char> bytes = receive(MPI_ANY_SOURCE, outcome_tag);
    unpacker in(bytes);
    const auto id = in.get<std::int64_t>();
    const auto slot = static_cast<std::size_t>(in.get<std::int32_t>());
    --outstanding_[slot];
    for (job& j : jobs_)
        if (j.id == id) {
            j.received = true;
            j.cursor = in.position();
            j.outcome = std::move(bytes);
            return;
        }
}

template <class T>
int coordinator<T>::run(accounting& account) {
    const params_t& p = run_.params;
    next_assign_ = p.f_num;
    int next_account = p.f_num;
    while (next_account <= p.max_frame) {
        hand_out(account.min_point());
        if (jobs_.empty() || !jobs_.front().received) {
            take_one();
            continue;
        }
        job& j = jobs_.front();
        unpacker in(j.outcome, j.cursor);
        const int status = in.get<std::int32_t>();
        if (status != status_ok) fail(status, in.get_text());
        bool set_back = false;
        for (int f = j.first; f <= j.last; ++f) {
            if (redraw_ && j.min_point < account.min_point()) {
                // Drawn with noise for points retired since: draw this frame and the later ones again.
                jobs_.clear();
                source_.restore(accounted_state_);
                next_assign_ = next_account;
                set_back = true;
                break;
            }
            frame_.curr_frame = f;
            frame_.lfsr_after = in.get<std::uint32_t>();
            frame_.unif_after = in.get<std::uint32_t>();
            for (int point = j.min_point; point < p.max_point; ++point) {
                outcome_.point = point;
                get_outcome(in, outcome_);
                if (point >= account.min_point()) account.add(outcome_, frame_);
            }
            account.end_frame(frame_);
            if (!j.after.empty()) accounted_state_ = j.after[static_cast<std::size_t>(f - j.first)];
            else if (one_at_a_time_) accounted_state_ = source_.snapshot();
            next_account = f + 1;
            if (account.interrupted() != 0) return next_account;  // the next frame to simulate
        }
        if (!set_back) jobs_.pop_front();
    }
    return next_account;
}

template <class T>
void coordinator<T>::stop_all() {
    jobs_.clear();
    for (const thread_address& t : threads_) {
        packer out;
        out.put(static_cast<std::int64_t>(stop_job));
        post(std::move(out.bytes()), t);
    }
    std::size_t goodbyes = 0;
    while (goodbyes < threads_.size()) {
        std::vector<char> bytes = receive(MPI_ANY_SOURCE, outcome_tag);
        unpacker in(bytes);
        if (in.get<std::int64_t>() == stop_job) ++goodbyes;
    }
    finish_sends(true);
}

// ---------------------------------------------------------------------------
// The start of the job: what rank 0 broadcasts before the run.

struct run_header {
    std::int32_t status = 0;  // not 0: every rank ends with it at once
    std::int32_t done = 0;    // the command line was answered without a run
    std::int32_t threads = 1;
    std::int32_t draws = 0;   // sequential_draws
    std::int64_t file_bytes = 0;
};

// A --draws=send|replay option (for measurements of the one-stream layout) taken out of argv.
std::vector<const char*> take_draws_option(int argc, char** argv, sequential_draws& draws, bool& bad) {
    std::vector<const char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--draws=send") draws = sequential_draws::send;
        else if (a == "--draws=replay") draws = sequential_draws::replay;
        else if (a.starts_with("--draws")) bad = true;
        else rest.push_back(argv[i]);
    }
    return rest;
}

std::vector<char> read_whole_file(const std::string& name) {
    file_ptr fp = myfopen(name, "r", "main");
    std::vector<char> bytes;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// The parameter file from the broadcast bytes, read as vardek reads a file.
void parse_bytes(std::vector<char>& bytes, params_t& p, counters_t& c, bool float_build, bool quiet) {
    file_ptr fp(fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "r"));
    if (!fp) fp = file_ptr(std::tmpfile());  // an empty file: reading it fails as a file's read does
    if (quiet) {
        get_params(fp.get(), p, c, float_build, true);
        return;
    }
    read_parameter_stream(fp.get(), p, c, float_build);
}

frame_origin origin_of(const params_t& p, sequential_draws draws, bool qam) {
    if (p.frame_block > 0) return frame_origin::blocks;
    // Measured: sending is as fast as replaying or faster at every process count
    // (bench/mpi_scaling.sh), so replaying only on request.
    const bool can_replay = !qam && p.lfsr_sel != 0 && p.unif_sel != 0;
    return draws == sequential_draws::replay && can_replay ? frame_origin::replayed : frame_origin::sent;
}

// Every rank's decoding threads, each a thread_address; gathered on rank 0.
std::vector<thread_address> gather_threads(int threads, int ranks) {
    std::vector<int> counts(static_cast<std::size_t>(ranks), 0);
    MPI_Gather(&threads, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<thread_address> all;
    for (int r = 0; r < ranks; ++r)
        for (int t = 0; t < counts[static_cast<std::size_t>(r)]; ++t) all.push_back({r, t});
    return all;
}

// The slot number of the first thread of a rank, in gather order.
int first_slot(int threads) {
    int before = 0;
    MPI_Exscan(&threads, &before, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank == 0 ? 0 : before;
}

// The information set, found by rank 0 from the reliability table, to every rank.
void broadcast_information_set(std::vector<int>& index_g, std::vector<int>& index_b) {
    broadcast_ints(index_g);
    broadcast_ints(index_b);
}

template <class T>
void run_threads(const decoding_run<T>& run, int threads, int slot0, bool with_calling_thread) {
    std::vector<std::jthread> pool;
    const int first = with_calling_thread ? 1 : 0;
    for (int t = first; t < threads; ++t) pool.emplace_back([&run, t, slot0] { serve_jobs(run, t, slot0 + t); });
    if (with_calling_thread) serve_jobs(run, 0, slot0);
}

// Rank 0's part once the parameters are read: the run of vardek with the frame
// loop over every rank's threads.
template <class T>
int lead_run(run_code& code, params_t& p, counters_t& counters, frame_source& source, int threads, int ranks,
             sequential_draws draws, bool live_status, bool& started) {
    simulation<T> sim(code, p, counters, source);
    return sim.run_loop(
        [&](accounting& account) {
            std::int32_t go = status_ok;
            broadcast(go);
            started = true;
            broadcast_information_set(code.index_g, code.index_b);
            const int slot0 = first_slot(threads);
            std::vector<thread_address> all = gather_threads(threads, ranks);
            const decoding_run<T> run{p, code, sim.layout(), sim.workspace(), origin_of(p, draws, code.qam)};
            std::vector<std::jthread> pool;
            for (int t = 0; t < threads; ++t) pool.emplace_back([&run, t, slot0] { serve_jobs(run, t, slot0 + t); });
            coordinator<T> lead(run, source, std::move(all));
            try {
                const int last = lead.run(account);
                lead.stop_all();
                return last;
            } catch (...) {
                lead.stop_all();
                throw;
            }
        },
        threads, live_status);
}

// Another rank: the same set-up without a line or a file, then its decoding threads.
template <class T>
void follow_run(run_code& code, params_t& p, counters_t& counters, frame_source& source, int threads, int ranks,
                sequential_draws draws) {
    std::vector<int> index_g(static_cast<std::size_t>(p.K));
    std::vector<int> index_b(static_cast<std::size_t>(p.N - p.K));
    broadcast_information_set(index_g, index_b);
    simulation<T> sim(code, p, counters, source);
    sim.setup({false, index_g, index_b});
    const int slot0 = first_slot(threads);
    (void)gather_threads(threads, ranks);
    const decoding_run<T> run{p, code, sim.layout(), sim.workspace(), origin_of(p, draws, code.qam)};
    run_threads(run, threads, slot0, true);
}

int lead_main(int argc, char** argv, const build_config& config, int ranks) {
    sequential_draws draws = sequential_draws::automatic;
    bool bad_draws = false;
    const std::vector<const char*> args = take_draws_option(argc, argv, draws, bad_draws);
    run_header h;
    command_line c = parse_command_line(static_cast<int>(args.size()), args.data(), config);
    if (bad_draws && c.status == status_ok && !c.done) {
        std::printf("Error: --draws takes send or replay\n");
        c.status = status_usage;
    }
    h.status = c.status;
    h.done = c.done ? 1 : 0;
    h.threads = c.workers > 0 ? c.workers : 1;
    h.draws = static_cast<std::int32_t>(draws);
    std::vector<char> bytes;
    params_t p;
    counters_t counters;
    if (h.status == status_ok && !c.done) {
        try {
            bytes = read_whole_file(c.param_file);
            parse_bytes(bytes, p, counters, config.float_messages, false);
        } catch (const vardek_error& e) {
            std::fputs(e.message().c_str(), stdout);
            h.status = e.status();
        }
    }
    h.file_bytes = static_cast<std::int64_t>(bytes.size());
    broadcast(h);
    if (h.status != status_ok || h.done != 0) return h.status;
    MPI_Bcast(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, MPI_COMM_WORLD);

    const stop_signals on_signals;
    bool started = false;
    int status = status_ok;
    try {
        frame_source source(p);
        run_code code = begin_run(config, p, source, &counters);
        const bool live = !c.quiet && ::isatty(STDERR_FILENO) == 1;
        status = code.floating_messages()
                     ? lead_run<double>(code, p, counters, source, h.threads, ranks, draws, live, started)
                     : lead_run<int>(code, p, counters, source, h.threads, ranks, draws, live, started);
    } catch (const vardek_error& e) {
        std::fputs(e.message().c_str(), stdout);
        status = e.status();
    }
    std::fflush(stdout);
    std::int32_t end = status;
    if (!started) broadcast(end);  // the others wait for the start: they end with this status
    broadcast(end);
    return status;
}

int follow_main(const build_config& config, int ranks) {
    run_header h;
    broadcast(h);
    if (h.status != status_ok || h.done != 0) return h.status;
    std::vector<char> bytes(static_cast<std::size_t>(h.file_bytes));
    MPI_Bcast(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, MPI_COMM_WORLD);
    const stop_signals on_signals;  // a signal to the job ends it at rank 0's next frame boundary
    params_t p;
    counters_t counters;
    std::int32_t go = status_ok;
    broadcast(go);
    if (go != status_ok) {
        broadcast(go);
        return go;
    }
    try {
        parse_bytes(bytes, p, counters, config.float_messages, true);
        frame_source source(p);
        run_code code = begin_run(config, p, source, &counters, false);
        const auto draws = static_cast<sequential_draws>(h.draws);
        if (code.floating_messages()) follow_run<double>(code, p, counters, source, h.threads, ranks, draws);
        else follow_run<int>(code, p, counters, source, h.threads, ranks, draws);
    } catch (const vardek_error& e) {
        // What rank 0 has read and set up without a fault cannot fail here but for
        // the machine (memory): the job ends.
        std::fputs(e.message().c_str(), stdout);
        std::fflush(stdout);
        MPI_Abort(MPI_COMM_WORLD, e.status());
    }
    std::int32_t end = status_ok;
    broadcast(end);
    return end;
}

}  // namespace

int run_mpi_main(int argc, char** argv, const build_config& config) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    if (provided < MPI_THREAD_MULTIPLE) {
        if (rank == 0) std::printf("Error: the MPI library does not offer MPI_THREAD_MULTIPLE\n");
        MPI_Finalize();
        return status_usage;
    }
    if (rank == 0 && config.float_messages && !(argc == 2 && (std::string_view(argv[1]) == "--help" ||
                                                             std::string_view(argv[1]) == "--version" ||
                                                             std::string_view(argv[1]) == "--template")))
        std::printf("WARNING FLOAT MODE ENABLED!\n");
    build_config mpi_config = config;
    mpi_config.one_thread_per_process = true;
    const int status = rank == 0 ? lead_main(argc, argv, mpi_config, ranks) : follow_main(mpi_config, ranks);
    std::fflush(stdout);
    MPI_Finalize();
    return status;
}

}  // namespace vardek
