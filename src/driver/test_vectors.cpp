/*
 * Writes the captures of each decoding to text files. The constructor opens the run-long files
 * that the switches ask for; a switch that is off leaves its named_file empty. The run input, run
 * output and detailed results files stay open from one decoding to the next and are checked after
 * every write, so a failure shows at the decoding that met it. Per-frame files are opened and
 * closed within one call of write_iterations, and close finishes what is left at the end.
 */
#include "driver/test_vectors.hpp"

#include "common/files.hpp"
#include "results/hardware_vectors.hpp"

namespace vardek {
namespace {

// Block t of a capture of 2N values per block: left column 0 and the right output column.
struct output_block {
    std::span<const int> left;
    std::span<const int> right;
};
output_block block(std::span<const int> capture, int t, int N) {
    const auto size = static_cast<std::size_t>(N);
    // The spans view the capture without copying, so it must outlive them and hold at least (t +
    // 1) * 2N values. With N = 4 and t = 1 the block starts at 8: left is values 8 to 11, right 12
    // to 15.
    const std::span<const int> b = capture.subspan(static_cast<std::size_t>(t) * 2 * size, 2 * size);
    return {b.first(size), b.subspan(size)};
}

void write_block(std::FILE* fp, output_block b, int N) { save_hw_check_out<int>(fp, b.left, b.right, 0, N); }

named_file open_named(std::string name) {
    // Opening comes first because name is moved into the result afterwards.
    file_ptr fp = myfopen(name, "w", "main");
    return {std::move(fp), std::move(name)};
}

}  // namespace

// config and sim_par are kept by reference and must outlive this object; type is copied.
test_vector_files::test_vector_files(const build_config& config, const params_t& sim_par, const decoding_type_row& type,
                                     int n)
    : config_(config), sim_par_(sim_par), type_(type), n_(n) {
    const char* prefix = sim_par.oname.c_str();
    if (config.hw_autotest_file) {
        run_input_ = open_named(strprintf("%sinput_test.txt", prefix));
        run_output_ = open_named(strprintf("%soutput_test.txt", prefix));
    }
    if (config.save_hw_initial) setup_file_ = open_named(strprintf("%ssetup.txt", prefix));
    if (config.save_details_en) {
        details_ = open_named(strprintf("%sresults_detailed_K%d.txt", prefix, sim_par.K));
        // Working space for save_details, allocated under the same switch as details_, so it is
        // there whenever that file is open.
        tmp_ = myalloc<int>(sim_par.K, "main", "copy_uncodedK");
    }
}

void test_vector_files::write_iterations(const decoding_outcome& o, int curr_frame) {
    const int N = sim_par_.N;
    const vector_capture& v = o.vectors;
    if (type_.frame_dumps && config_.frame_by_frame && !config_.hw_autotest_file) {
        const char* prefix = sim_par_.oname.c_str();
        {
            named_file input = open_named(
                strprintf("%sinput_point_%d_frame_%d_K%d.txt", prefix, o.point, curr_frame, sim_par_.K));
            save_hw_check_llr<int>(input.get(), v.llr_in, v.prior, N);
            close_written(std::move(input.fp), "save_hw_check_llr", input.name);
        }
        named_file output = open_named(
            strprintf("%soutput_point_%d_frame_%d_K%d.txt", prefix, o.point, curr_frame, sim_par_.K));
        // One entry in bit_errors counts as one iteration, so v.iterations must hold that many
        // blocks: 3 entries with N = 4 need 24 values.
        const int iterations = static_cast<int>(o.bit_errors.size());
        for (int t = 0; t < iterations; ++t) write_block(output.get(), block(v.iterations, t, N), N);
        close_written(std::move(output.fp), "save_hw_check_out", output.name);
    }
    if (type_.frame_dumps && config_.hw_autotest_file) {
        save_hw_check_llr<int>(run_input_.get(), v.llr_in, v.prior, N);
        run_input_.check("save_hw_check_llr");
    }
    // The set-up file takes the right memory of the run's first decoding.
    if (setup_file_ && !v.setup.empty()) {
        save_hw_left_or_right<int>(setup_file_.get(), v.setup, n_, N);
        // Giving up the handle here makes the test on setup_file_ fail for later decodings.
        close_written(std::move(setup_file_.fp), "save_hw_left_or_right", setup_file_.name);
    }
}

void test_vector_files::write_final(const decoding_outcome& o, std::span<const int> uncodedK, int curr_frame,
                                    int min_point) {
    if (config_.hw_autotest_file && type_.run_output) {
        write_block(run_output_.get(), block(o.vectors.final_out, 0, sim_par_.N), sim_par_.N);
        run_output_.check("save_hw_check_out");
    }
    if (details_) {
        save_details(details_.get(), o.last_iter, sim_par_.K, o.vectors.decodedK, uncodedK, o.point, sim_par_.max_point,
                     sim_par_.ebn0_min, sim_par_.ebn0_step, curr_frame, tmp_, min_point);
        details_.check("save_details");
    }
}

void test_vector_files::close() {
    close_written(std::move(run_input_.fp), "save_hw_check_llr", run_input_.name);
    close_written(std::move(run_output_.fp), "save_hw_check_out", run_output_.name);
    close_written(std::move(setup_file_.fp), "save_hw_left_or_right", setup_file_.name);
    close_written(std::move(details_.fp), "save_details", details_.name);
}

void named_file::check(const char* function) const { check_written(fp.get(), function, name); }

}  // namespace vardek
