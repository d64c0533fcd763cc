/*
 * Prepares a simulation run and closes it, around a frame loop driven from elsewhere. begin_run
 * seeds the streams, derives the sizes, checks the parameters and returns a run_code holding the
 * decoding type and lanes. A simulation built on that run_code then completes it in setup, and
 * finish writes the results and yields the exit status. The run_code, the parameters and the frame
 * source are shared by reference, so changes made during setup are visible to the caller.
 */
#include "driver/simulation.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/modulate.hpp"
#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "construction/channels.hpp"
#include "decoders/kernel_plan.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_stage.hpp"
#include "driver/accounting.hpp"
#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "driver/importance.hpp"
#include "driver/params.hpp"
#include "driver/setup_files.hpp"
#include "results/hardware_vectors.hpp"

namespace vardek {
namespace {

[[noreturn]] void bad_decoding_type(int number, bool float_build) {
    const type_range r = offered_types(float_build);
    fail(status_decoding_type, strprintf("Please change the number of the Decoding method to use.\n"
                                         "Decoding type %d is not offered; this build offers %d to %d.\n",
                                         number, r.first, r.last));
}

[[noreturn]] void bad_modulation(int M, bool float_build) {
    fail(status_modulation, strprintf("Error: modulation number %d not allowed (%s16, 64 or 256 for square QAM)\n", M,
                                      float_build ? "0 for BPSK, " : "0 or -1 for BPSK, "));
}

// The switches in force: the floating-point message build has none of the
// test-vector switches, whatever the configuration asks.
build_config switches_in_force(const build_config& config) {
    // Works on a copy, so the caller's configuration keeps its own switches; code that needs the
    // ones in force must read code.config.
    build_config c = config;
    if (c.float_messages) {
        c.frame_by_frame = false;
        c.hw_check_en = false;
        c.save_details_en = false;
        c.hw_autotest_file = false;
        c.save_hw_initial = false;
    }
    return c;
}

bool is_qam(int M) { return M == 16 || M == 64 || M == 256; }

// The code and channel of the run, up to what needs the decoding type.
void derive_sizes(run_code& code, const build_config& config, const params_t& p) {
    // Runs before check_params, because the report printed in between needs the rate. The pointer
    // stored in code.params obliges the caller to keep the parameters alive as long as the
    // run_code.
    code.config = switches_in_force(config);
    code.params = &p;
    code.float_build = config.float_messages;
    code.K = p.K;
    code.N = p.N;
    // The cast forces a floating-point division: K = 512 and N = 1024 give 0.5, where an integer
    // division would give 0.
    code.rate = static_cast<double>(p.K) / p.N;
    code.n = exact_log2(p.N);
    code.qam = is_qam(p.QAM_modulation_number);
    code.bicm = p.BICM_enable != 0;
}

// Stopping rule 4 (the CRC check alone) runs on the channels N - K ... N - 1
// whatever their figures; the floating-point message build has no stopping rule.
channel_selection information_selection(const run_code& code, const params_t& p) {
    return !code.float_build && p.stopping == 4 ? channel_selection::last_channels : channel_selection::most_reliable;
}

}  // namespace

// Keeps references to all but its own accounting, layout and workspace, so the arguments must
// outlive the object.
template <class T>
simulation<T>::simulation(run_code& code, params_t& sim_par, counters_t& counters, frame_source& source)
    : code_(code), p_(sim_par), source_(source), accounting_(code, sim_par, counters) {}

template <class T>
int simulation<T>::finish(int next_frame, bool say_interrupted) {
    // Must come before the message below, which tells the user that the tables and checkpoint are
    // already written.
    accounting_.finish(next_frame);
    // 0, or after a stop signal 128 + its number, the line saying so printed first.
    const int sig = accounting_.interrupted();
    if (sig == 0) return status_ok;
    // The status is the same whether or not the line is printed: signal 15 gives 143.
    if (!say_interrupted) return 128 + sig;
    std::printf("Interrupted by signal %d: tables and checkpoint written; resume by giving resumed.txt as the "
                "parameter file.\n",
                sig);
    return 128 + sig;
}

// Fills the run_code in dependency order: sizes and buffers, schedules, information set, mask,
// wiring, sweep limits, then channel. Both roles build the same decoding state; the blocks under
// role.outputs add the printing, the files and the search for the information set.
template <class T>
void simulation<T>::setup(const setup_role& role) {
    run_code& code = code_;
    const int N = code.N;
    // One operand is widened first so that the product is formed in long long. With N = 8 and n =
    // 3 this gives 32 entries, and nN = 24 is where the last group of 8 starts.
    const long long full = static_cast<long long>(code.n + 1) * N;
    code.nN = code.n * N;
    if (code.type.wired) code.dst = myalloc<std::array<int, 2>>(full, "main", "matrix_destinations");
    ws_ = make_frame_workspace<T>(code);
    layout_.K = code.K;
    layout_.N = N;
    layout_.max_point = p_.max_point;
    layout_.use_drawn_bits = code.float_build || code.config.hw_check_en;
    // Redrawing needs both a message build other than floating point and hw_check_en, whereas the
    // drawn bits are also used by every floating-point run.
    layout_.redraw_all_zero = !code.float_build && code.config.hw_check_en;
    layout_.bicm = code.bicm;
    layout_.qam = code.qam;
    code.index_g = myalloc<int>(code.K, "main", "index_g");
    code.index_b = myalloc<int>(N - code.K, "main", "index_b");

    const std::vector<std::string> schedule_names =
        build_schedules(code.type, code.float_build, ws_.decoder, code.n, N);
    // Counts what build_schedules has just put into the workspace's decoder, so it cannot move
    // above that call. The accounting needs the figure in both roles.
    const int op_per_iter = op_count(ws_.decoder.schedule);
    accounting_.set_op_per_iter(op_per_iter);
    if (role.outputs) {
        for (const std::string& name : schedule_names) std::printf("%s\n", name.c_str());
        std::printf("Operation per iteration = %d\n", op_per_iter);
    }

    if (!role.outputs) {
        // std::copy does no bounds check: role.index_g may hold at most K entries and role.index_b
        // at most N - K, the sizes allocated above.
        std::copy(role.index_g.begin(), role.index_g.end(), code.index_g.begin());
        std::copy(role.index_b.begin(), role.index_b.end(), code.index_b.begin());
    } else {
        std::vector<channel_t> w = myalloc<channel_t>(N, "main", "w");
        get_channels(w, N, p_.bhatta_eps, code.K, code.config.BEC_AWGN_choice, information_selection(code, p_));
        if (!code.float_build) write_canali(w, accounting_.file_prefix());
        // Fills both index sets, which min_sum_prior_column reads next along with nN, so the prior
        // column cannot be built earlier.
        index_of_w(w, code.index_g, code.index_b, N);
        if (!code.float_build)
            accounting_.set_column_file(min_sum_prior_column(
                code.type, {code.index_b, code.index_g, code.nN, N, code.K, p_.max_val_ext, p_.R_init}));
    }
    // One bit per channel, rounded up to whole 64-bit words: N = 32 takes 1 word and N = 1024
    // takes 16.
    code.info_mask = myalloc<std::uint64_t>((static_cast<long long>(N) + 63) / 64, "main", "index_g");
    // Channel g = 70 sets bit 6 of word 1. The OR relies on the words starting at zero.
    for (const int g : code.index_g) code.info_mask[static_cast<std::size_t>(g) / 64] |= std::uint64_t{1} << (g % 64);
    // The destinations are filled in both roles because decoding uses them; the wiring file is
    // left to the process that outputs.
    if (code.type.wired && !code.float_build) {
        assign_vertex(code.n, N, code.dst);
        if (role.outputs) {
            const std::string wiring = strprintf("%sMATRIX_K%d.txt", p_.oname.c_str(), code.K);
            save_hw_check_matrix(myfopen(wiring, "w", "main"), code.dst, N, code.n, wiring);
        }
    }
    // Built after assign_vertex, so the destinations passed are complete. The limits are the
    // min_val_int and max_val_int pair in the floating-point build and the min_val_ext and
    // max_val_ext pair otherwise.
    code.sweeps = sweep_setup{code.n,
                              N,
                              code.float_build ? p_.min_val_int : p_.min_val_ext,
                              code.float_build ? p_.max_val_int : p_.max_val_ext,
                              p_.sfact_left,
                              p_.sfact_right,
                              code.config.right_sweep_port_d,
                              code.dst};
    if (role.outputs) accounting_.open_output_files();
    // Has to precede make_proposal, which takes the interleaver drawn here.
    const bool new_interleaver = setup_channel();
    if (p_.importance) {
        code.importance = make_proposal(*p_.importance, N, code.index_g, code.interleaver);
        // Stored back into the shared parameters, so that later readers of them see the CRC of the
        // points file used.
        if (!p_.importance->points_file.empty()) p_.importance->points_crc = code.importance->points_crc;
    }
    // A process that only decodes is complete here: the rest prints or starts the accounting.
    if (!role.outputs) return;
    if (code.importance && !code.importance->shifts.empty())
        std::printf("Importance sampling over %zu of the %lld failure points of %s (CRC-32 %08x).\n",
                    code.importance->supports.size(), static_cast<long long>(code.importance->count),
                    p_.importance->points_file.c_str(), code.importance->points_crc);
    else if (code.importance)
        std::printf("Importance sampling over %zu of the %lld codewords of weight %d found.\n",
                    code.importance->supports.size(), static_cast<long long>(code.importance->count),
                    code.importance->weight);
    if (new_interleaver)
        std::printf("BICM resumed without the interleaver's seed: a new interleaver is drawn, so the frames from "
                    "here on differ from those of the uninterrupted run.\n");
    std::printf("Start!\n");
    // The generator states are read after setup_channel, so they already include whatever the
    // interleaver draw consumed.
    accounting_.start(source_.lfsr_state(), source_.unif_state());
}

template <class T>
bool simulation<T>::setup_channel() {
    run_code& code = code_;
    const int M = p_.QAM_modulation_number;
    // The value -1 is accepted for the integer messages alone; in the floating-point build it
    // falls through to the refusal below.
    const bool bpsk_like = M == 0 || (M == -1 && !code.float_build);
    if (!bpsk_like && !code.qam) bad_modulation(M, code.float_build);
    if (code.qam) {
        modulate_data& m = code.modulator;
        m.frame_size = code.N;
        m.M = M;
        m.SNR = 20.0;
        prepare_constellation(m);
        // Copied once the constellation is prepared, so every workspace copied from this one
        // carries it ready for use.
        ws_.modulator = m;
        // Two draws per symbol: 256 symbols in a frame need 512.
        layout_.qam_draws = 2 * m.symbols_per_frame;
    }
    if (!code.bicm) return false;
    // Noted before the draw, because draw_interleaver can fill in a missing seed; the return
    // expression compares the state before with the state after.
    const bool seed_given = p_.interleaver_seed.has_value();
    frame_source::interleaver_draw drawn = source_.draw_interleaver(code.N, p_.interleaver_seed);
    code.interleaver = std::move(drawn.order);
    code.interleaver_from_stream = drawn.from_stream;
    // A checkpoint without the seed (of an earlier version) cannot give the same interleaver back.
    return p_.f_num > 1 && !seed_given && p_.interleaver_seed.has_value();
}

// The order matters: environment refusals come before any seeding or printing, the sizes before
// the report, and the parameter checks before the counter checks that depend on them. A null
// counters pointer skips the latter.
run_code begin_run(const build_config& config, params_t& sim_par, frame_source& source, const counters_t* counters,
                   bool report) {
    const vector_kernels* vector = vector_forms_in_use();  // refuses an unknown VARDEK_VECTOR_TARGET first
    const lane_request lanes = lane_request_from_environment();
    if (!lanes.refusal.empty()) fail(status_usage, lanes.refusal);
    source.setseeds();
    run_code code;
    code.vector = vector;
    derive_sizes(code, config, sim_par);
    if (report) show_params(sim_par, code.rate, config.float_messages);
    // Checks against code.config, the switches in force, and not the configuration as asked.
    check_params(sim_par, code.config);
    if (counters != nullptr) {
        check_counters(*counters, sim_par);
        check_square_sums(sim_par, *counters);
        check_stop_iterations(sim_par, *counters);
    }
    // The type must be known before the lanes are chosen, since its init kind decides whether
    // R_init counts among the message ranges; otherwise max_val_ext is repeated there and widens
    // nothing.
    const auto found = find_decoding_type(sim_par.decoding_type_number, config.float_messages);
    if (!found) bad_decoding_type(sim_par.decoding_type_number, config.float_messages);
    code.type = *found;
    // The lanes of the vector forms, from the values a decoding can hold; a width asked that does not fit is refused.
    const message_ranges ranges{sim_par.min_val_int, sim_par.max_val_int, sim_par.min_val_ext, sim_par.max_val_ext,
                                code.type.init == init_kind::ms_r_init ? sim_par.R_init : sim_par.max_val_ext};
    const lane_choice choice = choose_lanes(code.type, code.float_build, ranges, sim_par.sfact_left,
                                            sim_par.sfact_right, lanes.bits);
    if (!choice.refusal.empty()) fail(status_usage, choice.refusal);
    code.lanes = choice.lanes;
    return code;
}

// The member definitions live in this file and the header declares these instantiations extern, so
// another message type needs a line in both places or it will not link.
template class simulation<int>;
template class simulation<double>;

}  // namespace vardek
