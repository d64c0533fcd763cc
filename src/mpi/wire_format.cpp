/*
 * Turns jobs, frames, outcomes and failures into flat byte messages and back. Each put function
 * has a reader that takes the same fields in the same order with the same widths, since nothing in
 * the bytes marks a field; a change on one side needs the same change on the other. pack_job feeds
 * unpack_job on the decoding side, and pack_answer feeds read_answer_head and then unpack_answer
 * on the side that sent the job. Whatever both sides already know, such as the number of
 * information bits or the ranges of an answer, is left out, so the reader's job and layout must
 * match the writer's.
 */
#include "mpi/wire_format.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "common/myservs.hpp"

namespace vardek {
namespace {

// The job number and the slot, 8 + 4 = 12 bytes, which unpack_answer steps over because
// read_answer_head reads them.
constexpr std::size_t head_bytes = sizeof(std::int64_t) + sizeof(std::int32_t);

// One decoding's outcome: the point is implied by the order of the points.
void put_outcome(packer& out, const decoding_outcome& o) {
    out.put(static_cast<std::int32_t>(o.last_iter));
    // The count goes well ahead of the values, so that get_outcome can size the vector before it
    // reads them at the end.
    out.put(static_cast<std::int32_t>(o.bit_errors.size()));
    out.put(static_cast<std::int32_t>(o.stopping.reason));
    out.put(static_cast<std::int32_t>(o.stopping.stop_iter));
    // Two flags in one byte: bit 0 for crc_checked, bit 1 for went_on, so both set gives 3.
    out.put(static_cast<std::uint8_t>((o.stopping.crc_checked ? 1 : 0) | (o.stopping.went_on ? 2 : 0)));
    out.put(o.stopping.crc_current);
    out.put(o.stopping.crc_previous);
    out.put(o.log_weight);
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
    o.log_weight = in.get<double>();
    in.get_all(std::span<int>(o.bit_errors));
}

// The number of information bits is not sent, but the number of noise values is. The qam flag must
// equal the reader's layout.qam, or the noise lands in the other vector.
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

// Needs f.uncodedK already at its full size, because that size says how many bit bytes to read.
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

// A failure as its status and message.
void put_failure(packer& out, const job_failure& e) {
    // What is sent for an exception that is not a vardek_error.
    int status = status_alloc;
    std::string message = "Error in main: cannot allocate memory for the run\n";
    try {
        // An exception_ptr means nothing in another process, so it is rethrown here to get at its
        // status and text.
        std::rethrow_exception(e.error);
    } catch (const vardek_error& v) {
        status = v.status();
        message = v.message();
    } catch (...) {
    }
    out.put(static_cast<std::int32_t>(e.frame));
    out.put(static_cast<std::int32_t>(e.point));
    out.put(static_cast<std::int32_t>(e.config));
    out.put(static_cast<std::int32_t>(status));
    out.put_text(message);
}

}  // namespace

void packer::put_text(const std::string& s) {
    put(static_cast<std::int32_t>(s.size()));
    put_all(std::span<const char>(s.data(), s.size()));
}

std::string unpacker::get_text() {
    // Read in a statement of its own, as the length has to leave the message before take moves
    // past the text.
    const auto n = static_cast<std::size_t>(get<std::int32_t>());
    return std::string(take(n), n);
}

// Returns a pointer into the message itself, without a copy, so it holds only while the message
// buffer does. The position may have any alignment, which is why callers copy the bytes out.
const char* unpacker::take(std::size_t n) {
    if (at_ + n > bytes_.size()) fail(status_short_read, "Error in vardek-mpi: a short message between ranks\n");
    const char* p = bytes_.data() + at_;
    at_ += n;
    return p;
}

std::vector<char> pack_job(const frame_job& job, bool send_frames, bool qam) {
    packer out;
    out.put(static_cast<std::int64_t>(job.id));
    out.put(static_cast<std::int32_t>(job.first));
    out.put(static_cast<std::int32_t>(job.last));
    out.put(static_cast<std::int32_t>(job.min_point));
    out.put(static_cast<std::int32_t>(job.max_point));
    out.put(static_cast<std::int32_t>(job.configs));
    // A paired run: each configuration's first active point as it stands now,
    // so that the worker skips the points a configuration has retired.
    if (job.configs > 1)
        for (int c = 0; c < job.configs; ++c)
            out.put(static_cast<std::int32_t>(
                job.config_active_from != nullptr
                    ? job.config_active_from[static_cast<std::size_t>(c)].value.load(std::memory_order_relaxed)
                    : job.min_point));
    // Frames run from first to last inclusive and are stored from index 0: with first = 101, frame
    // 103 is frames[2].
    if (send_frames)
        for (int f = job.first; f <= job.last; ++f)
            put_frame(out, job.frames[static_cast<std::size_t>(f - job.first)], qam);
    // bytes() gives a reference to a member, so without the move the whole message would be
    // copied.
    return std::move(out.bytes());
}

std::vector<char> pack_stop_job() {
    packer out;
    out.put(static_cast<std::int64_t>(stop_job));
    return std::move(out.bytes());
}

// For the stop job only the number is read and the rest of `job` keeps its old contents.
bool unpack_job(std::span<const char> bytes, frame_job& job, bool frames_sent, const drawing_layout& layout,
                const run_code& code) {
    unpacker in(bytes);
    job.id = in.get<std::int64_t>();
    if (job.id == stop_job) return false;
    job.first = in.get<std::int32_t>();
    job.last = in.get<std::int32_t>();
    job.min_point = in.get<std::int32_t>();
    job.max_point = in.get<std::int32_t>();
    job.configs = in.get<std::int32_t>();
    job.drawn = frames_sent;
    // These point into the sender's memory and are not sent; the values that travelled go into
    // config_active_from_sent, emptied first because the job is reused.
    job.active_from = nullptr;
    job.config_active_from = nullptr;
    job.config_active_from_sent.clear();
    if (job.configs > 1)
        for (int c = 0; c < job.configs; ++c) job.config_active_from_sent.push_back(in.get<std::int32_t>());
    // Comes after the ranges and counts are in place and before any frame is touched.
    job.size_for_frames();
    if (!frames_sent) return true;
    for (int f = job.first; f <= job.last; ++f) {
        drawn_frame& d = job.frame(f);
        // A frame not used before has no bits vector yet, and get_frame relies on its size; a
        // reused one keeps its shape.
        if (d.uncodedK.empty()) frame_source::shape(d, layout);
        get_frame(in, d, layout);
        d.curr_frame = f;
        frame_source::rebuild(d, layout, code.index_g, code.index_b, code.interleaver);
    }
    return true;
}

// Every frame, configuration and point has its outcome written, failed ones too, so that position
// alone identifies it. Frames 101 to 104, points 2 to 4 (max_point 5) and 2 configurations give 4
// * 2 * 3 = 24 outcomes.
std::vector<char> pack_answer(frame_job& job, int slot) {
    packer out;
    out.put(static_cast<std::int64_t>(job.id));
    out.put(static_cast<std::int32_t>(slot));
    for (int f = job.first; f <= job.last; ++f) {
        const drawn_frame& d = job.frame(f);
        out.put(d.lfsr_after);
        out.put(d.unif_after);
        for (int c = 0; c < job.configs; ++c)
            for (int p = job.min_point; p < job.max_point; ++p) put_outcome(out, job.outcome(f, p, c));
    }
    out.put(static_cast<std::int32_t>(job.failures.size()));
    for (const job_failure& e : job.failures) put_failure(out, e);
    return std::move(out.bytes());
}

answer_head read_answer_head(std::span<const char> bytes) {
    unpacker in(bytes);
    answer_head h;
    h.id = in.get<std::int64_t>();
    h.slot = in.get<std::int32_t>();
    return h;
}

// The ranges come from `job`, not from the message, so it must be the job whose number
// read_answer_head returned. Failures are appended to those already in the job.
void unpack_answer(std::span<const char> bytes, frame_job& job) {
    unpacker in(bytes, head_bytes);
    for (int f = job.first; f <= job.last; ++f) {
        drawn_frame& d = job.frame(f);
        d.curr_frame = f;
        d.lfsr_after = in.get<std::uint32_t>();
        d.unif_after = in.get<std::uint32_t>();
        for (int c = 0; c < job.configs; ++c)
            for (int p = job.min_point; p < job.max_point; ++p) {
                decoding_outcome& o = job.outcome(f, p, c);
                o.point = p;
                get_outcome(in, o);
            }
    }
    const auto failures = in.get<std::int32_t>();
    for (std::int32_t k = 0; k < failures; ++k) {
        job_failure e;
        e.frame = in.get<std::int32_t>();
        e.point = in.get<std::int32_t>();
        e.config = in.get<std::int32_t>();
        // Taken before the call below, since the order in which a call's arguments are evaluated
        // is not fixed and the status precedes the text.
        const int status = in.get<std::int32_t>();
        e.error = std::make_exception_ptr(vardek_error(status, in.get_text()));
        job.failures.push_back(std::move(e));
    }
}

}  // namespace vardek
