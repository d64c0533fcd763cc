// The resume block of a checkpoint and the optional items after it ("Genie CRC
// check", "Delivered words", "Bit-error squares", ...): the input follows a
// fixed, valid head of a resumed run (starting frame 3, three iterations, two
// points), in both layouts. What the run would accept must come back unchanged
// through the checkpoint writer.
#include <cmath>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/build_config.hpp"
#include "driver/params.hpp"
#include "fuzz_support.hpp"
#include "results/results.hpp"

namespace {

using namespace vardek;

// The two layouts differ in three places: the fixed-point head alone has the R init and stopping
// rule pairs, and the decoding type is 14 for the float build and 1 otherwise. The text ends in a
// newline, so the fuzz bytes begin on a line of their own.
std::string head(bool float_build) {
    std::string h =
        "Output file prefix\n./\nCheck results period\n600\nK\n4\nN\n8\nBhattacharyya epsilon\n0.5\n"
        "Minimum-maximum iterations\n1,3\nLast frame\n10\nMaximum wrong frames\n100\n"
        "Eb/N0: min, step, max_point\n1.0,0.5,2\nLFSR seed\n1, 1\nUniform generator seed\n12345, 1\n"
        "frac bits, int. inf. min and max\n2,-31,31\next. inf. min and max\n-31,31\n";
    if (!float_build) h += "R init value\n31\n";
    h += "Scaling factors\n0.9375,0.9375\nStarting frame number\n3\nDecoding type number\n";
    h += float_build ? "14\n" : "1\n";
    h += "QAM modulation and BICM\n0, 0\n";
    if (!float_build) h += "Stopping rule\n3\n";
    return h;
}

bool same_delivered(const delivered_t& a, const delivered_t& b) {
    for (int k = 0; k < wrong_stop_kinds; ++k)
        if (a.wrong_stops[k] != b.wrong_stops[k]) return false;
    return a.bit_err == b.bit_err && a.frame_err == b.frame_err;
}

// A NaN is unequal to itself, so without the second test a percentage read and written back as NaN
// would count as a difference.
bool same_real(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// With either side absent the answer is whether both are; the dereferences below therefore see two
// present values.
bool same_stopping(const std::optional<stopping_stats>& a, const std::optional<stopping_stats>& b) {
    if (!a || !b) return !a && !b;
    return a->G_stat == b->G_stat && a->FBER_stat == b->FBER_stat && a->crc_stat == b->crc_stat &&
           a->tot_stop_frame == b->tot_stop_frame && a->crc_case == b->crc_case &&
           same_real(a->G_stat_per, b->G_stat_per) && same_real(a->FBER_stat_per, b->FBER_stat_per) &&
           same_real(a->crc_stat_per, b->crc_stat_per);
}

// p and c come from the first reading, q and d from the checkpoint. The first difference found
// settles the answer.
bool same_resume_state(const params_t& p, const counters_t& c, const params_t& q, const counters_t& d) {
    if (p.min_point != q.min_point || p.max_point_comp != q.max_point_comp || p.genie_crc != q.genie_crc ||
        p.frame_block != q.frame_block || p.interleaver_seed != q.interleaver_seed)
        return false;
    // The seeds a one-stream run started from come back with its checkpoint.
    if (p.frame_block == 0 && p.run_seeds != q.run_seeds) return false;
    if (c.iteration_reached != d.iteration_reached || !same_stopping(c.stopping, d.stopping)) return false;
    // Comparing the sizes of delivered here lets the loop below index both sides by the first
    // one's size.
    if (c.tot_frames != d.tot_frames || c.bit_err != d.bit_err || c.frame_err != d.frame_err ||
        c.avg_iter != d.avg_iter || c.delivered.size() != d.delivered.size())
        return false;
    if (c.bit_err_sq != d.bit_err_sq || c.delivered_bit_err_sq != d.delivered_bit_err_sq) return false;
    for (std::size_t i = 0; i < c.delivered.size(); ++i)
        if (!same_delivered(c.delivered[i], d.delivered[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::in_scratch_dir scratch;
    for (const build_config& config : {fixed_point_build(), float_build()}) {
        // The stream reads this string in place, so it is declared outside the lambda and outlives
        // the stream. It is built afresh for each layout, since the head differs.
        std::string text = head(config.float_messages);
        text.append(reinterpret_cast<const char*>(data), size);
        fuzz::run_input([&] {
            params_t p;
            counters_t c;
            {
                const file_ptr fp = fuzz::memory_file(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                get_params(fp.get(), p, c, config.float_messages, true);
            }
            // A refusal by the reader or by one of these checks throws out of the lambda, so only
            // an accepted state reaches the writer.
            check_params(p, config);
            check_counters(c, p);
            check_square_sums(p, c);
            // No frame is simulated in between: the seeds, frame number and points passed are the
            // ones just read, so any difference afterwards comes from writing or reading.
            save_simulation(p, p.lfsr_seed, p.unif_seed, p.f_num, p.max_point_comp, p.min_point, c,
                            config.float_messages);
            // Fresh objects, so that a value the checkpoint lacks cannot be hidden by one left
            // from the first reading.
            params_t q;
            counters_t d;
            // The temporary stream stays open until the end of this statement, hence throughout
            // get_params.
            get_params(myfopen(checkpoint_name, "r", "fuzz_resume").get(), q, d, config.float_messages, true);
            if (!same_resume_state(p, c, q, d)) fuzz::property_failed("the checkpoint does not read back as written");
        });
    }
    return 0;
}
