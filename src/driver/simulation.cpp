#include "driver/simulation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include "channel/modulate.hpp"
#include "construction/channels.hpp"
#include "construction/encoder.hpp"
#include "decoders/belief_propagation_full.hpp"
#include "decoders/belief_propagation_full_v2.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/wiring.hpp"
#include "driver/decoding_types.hpp"
#include "driver/myservs.hpp"
#include "driver/stopping.hpp"
#include "driver/test_vectors.hpp"
#include "driver/transmission.hpp"
#include "random/random_sel.hpp"
#include "results/results.hpp"

namespace vardek {
namespace {

constexpr double largest_double = std::numeric_limits<double>::max();

[[noreturn]] void bad_decoding_type() {
    fail(status_decoding_type, "Please change the number of the Decoding method to use.\n");
}

// Sizes every stage uses.
struct run_sizes {
    int K = 0;
    int N = 0;
    int n = 0;   // stages of the factor graph, log2 N
    int nN = 0;  // first index of the last column of a message memory
    double rate = 0.0;
};

// The switches in force: the floating-point message build has none of the
// test-vector switches, whatever the configuration asks.
build_config switches_in_force(const build_config& config) {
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

run_sizes derive_sizes(const params_t& p) {
    run_sizes s;
    s.K = p.K;
    s.N = p.N;
    s.rate = static_cast<double>(p.K) / p.N;
    s.n = p.N > 0 ? static_cast<int>(std::ceil(std::log(static_cast<double>(p.N)) / 0.6931471805599453)) : 0;
    s.nN = s.n * s.N;
    return s;
}

// What the frame loop sends: drawn once per frame, shared by every point.
struct frame_buffers {
    std::vector<int> uncodedK;   // information bits
    std::vector<int> uncodedN;   // input vector: information bits placed, frozen bits 0
    std::vector<int> coded;      // codeword, in code order
    std::vector<int> coded_tx;   // the interleaved copy sent with BICM
    std::vector<double> noise;   // unit-variance samples (BPSK)
};

// Everything one decoding of one frame at one point writes.
struct decoder_workspace {
    std::vector<int> left, right, temp_red;          // fixed-point memories and sorter buffer
    std::vector<double> left_d, right_d, temp_d;     // floating-point memories
    wiring_t dst;                                     // destination table
    generic_f<int> f_generico, f_gen_app;             // schedules (fixed-point build)
    generic_f<double> f_generico_d, f_gen_app_d;      // schedules (floating-point message build)
    std::vector<double> llr_ch;                       // channel LLRs, decoder sign convention, code order
    std::vector<double> llr_tx;                       // the same in channel order (BICM)
    std::vector<int> llr_in;                          // quantised channel LLRs
    std::vector<int> dec;                             // hard decisions on column 0
    std::vector<int> channelX;                        // hard decisions on the codeword side
    std::vector<int> left_negative;                   // rule 5 input for the floating-point decoders
    std::vector<int> decodedK;                        // decoded information bits
    std::uint64_t opcount = 0;                        // operations run by the scheduled decoders
};

class simulation {
public:
    simulation(const build_config& config, params_t& sim_par, counters_t& counters)
        : config_(switches_in_force(config)),
          p_(sim_par),
          c_(counters),
          sizes_(derive_sizes(sim_par)),
          min_point_(sim_par.min_point),
          max_point_comp_(sim_par.max_point_comp),
          lfsr_seed_(sim_par.lfsr_seed),
          unif_seed_(sim_par.unif_seed),
          rndseedlfsr_{&lfsr_seed_, &sim_par.lfsr_sel, &caches_},
          rndseedunif_{&unif_seed_, &sim_par.unif_sel, &caches_} {}

    int run() {
        setseed(rndseedunif_);
        setseed(rndseedlfsr_);
        show_params(p_, sizes_.rate, config_.float_messages);
        check_params(p_, config_);
        setup();
        int curr_frame = p_.f_num;
        for (; curr_frame <= p_.max_frame; ++curr_frame) {
            produce_frame();
            for (int curr_point = min_point_; curr_point < p_.max_point; ++curr_point) {
                decode_point(curr_point, curr_frame);
                if (curr_point > max_point_comp_) max_point_comp_ = curr_point;
            }
            account_frame(curr_frame);
            time_check(curr_frame);
        }
        finish(curr_frame);
        return status_ok;
    }

private:
    bool float_build() const { return config_.float_messages; }
    bool qam() const { return p_.QAM_modulation_number == 16 || p_.QAM_modulation_number == 64 ||
                              p_.QAM_modulation_number == 256; }
    bool bicm() const { return p_.BICM_enable != 0; }
    bool floating_decoder() const { return type_.memory == memory_kind::double_full; }
    bool reduced() const { return type_.memory == memory_kind::fixed_reduced; }

    void setup();
    void allocate_buffers();
    void open_output_files();
    void produce_frame();
    void channel_for_point(int curr_point);
    void init_memories();
    void decode_point(int curr_point, int curr_frame);
    void run_sweeps(int& swiching_state);
    void run_prefix();
    void hard_decision();
    void account_frame(int curr_frame);
    void time_check(int curr_frame);
    void checkpoint(int curr_frame);
    void finish(int curr_frame);

    const build_config config_;
    params_t& p_;
    counters_t& c_;
    run_sizes sizes_;
    decoding_type_t type_;

    // Running values (the record keeps the values as read).
    int min_point_;
    int max_point_comp_;
    std::uint32_t lfsr_seed_;
    std::uint32_t unif_seed_;
    rng_caches caches_;
    random_seed rndseedlfsr_;
    random_seed rndseedunif_;

    std::vector<channel_t> w_;
    std::vector<int> index_g_, index_b_;
    std::vector<int> iteration_reached_;
    std::vector<int> interleaver_;
    frame_buffers frame_;
    decoder_workspace ws_;
    std::optional<early_stopping> stopping_;
    std::optional<test_vector_files> vectors_;
    std::optional<modulate_data> modulator_;
    file_ptr results_file_;
    int op_per_iter_ = 0;
    bool column_file_pending_ = true;

    std::clock_t ck_1_ = 0;
    float acc_time_ = 0.0F;
};

void simulation::setup() {
    const auto found = find_decoding_type(p_.decoding_type_number, float_build());
    if (!found) bad_decoding_type();
    type_ = *found;
    allocate_buffers();

    if (type_.scheduled) {
        if (float_build())
            build_schedules(type_, true, ws_.f_generico_d, ws_.f_gen_app_d, sizes_.n, sizes_.N);
        else
            build_schedules(type_, false, ws_.f_generico, ws_.f_gen_app, sizes_.n, sizes_.N);
    }
    op_per_iter_ = float_build() ? op_count(ws_.f_generico_d) : op_count(ws_.f_generico);
    std::printf("Operation per iteration = %d\n", op_per_iter_);

    const int N = sizes_.N;
    w_ = myalloc<channel_t>(N, "main", "w");
    get_channels(w_, N, p_.bhatta_eps, sizes_.K, config_.BEC_AWGN_choice, float_build() ? 0 : p_.stopping,
                 !float_build());
    index_of_w(w_, index_g_, index_b_, N);

    if (type_.wired && !float_build()) {
        assign_vertex(sizes_.n, N, ws_.dst);
        save_hw_check_matrix(myfopen(strprintf("%sMATRIX_K%d.txt", p_.oname.c_str(), sizes_.K), "w", "main"), ws_.dst,
                             N, sizes_.n);
    }
    open_output_files();

    const int M = p_.QAM_modulation_number;
    const bool bpsk_like = M == 0 || (M == -1 && !float_build());
    if (!bpsk_like && !qam()) fail(status_modulation, "");
    if (qam()) {
        modulator_.emplace();
        modulator_->frame_size = N;
        modulator_->M = M;
        modulator_->update_characteristics = 1;
        modulator_->SNR = 20.0;
        modulator_->input_data = bicm() ? std::span<const int>(frame_.coded_tx) : std::span<const int>(frame_.coded);
        modulator_->seed = &rndseedunif_;
    }
    if (bicm()) interleaver_ = generateRandomInterleave(N, rndseedunif_);

    std::printf("Start!\n");
    ck_1_ = std::clock();
}

void simulation::allocate_buffers() {
    const int N = sizes_.N;
    const int K = sizes_.K;
    const long long full = static_cast<long long>(sizes_.n + 1) * N;
    if (type_.uses_destinations) ws_.dst = myalloc<std::array<int, 2>>(full, "main", "matrix_destinations");
    switch (type_.memory) {
        case memory_kind::fixed_full:
            ws_.left = myalloc<int>(full, "main", "matrix_messages_left");
            ws_.right = myalloc<int>(full, "main", "matrix_messages_right");
            break;
        case memory_kind::fixed_reduced:
            ws_.left = myalloc<int>(full, "main", "matrix_messages_left");
            ws_.right = myalloc<int>(2LL * N, "main", "matrix_messages_right");
            break;
        case memory_kind::double_full:
            ws_.left_d = myalloc<double>(full, "main", "matrix_messages_left_double");
            ws_.right_d = myalloc<double>(full, "main", "matrix_messages_right_double");
            break;
    }
    if (type_.sorter_caller != nullptr) {
        if (float_build())
            ws_.temp_d = myalloc<double>(N, type_.sorter_caller, "sorter");
        else
            ws_.temp_red = myalloc<int>(N, type_.sorter_caller, "sorter");
    }
    if (type_.scheduled) {
        if (float_build()) {
            ws_.f_generico_d.left_temp = myalloc<double>(full, "main", "matrix_messages_left_temp");
            ws_.f_generico_d.right_temp = myalloc<double>(full, "main", "matrix_messages_right_temp");
        } else {
            ws_.f_generico.left_temp = myalloc<int>(full, "main", "matrix_messages_left_temp");
            ws_.f_generico.right_temp = myalloc<int>(full, "main", "matrix_messages_right_temp");
        }
    }
    if (type_.has_prefix) {
        if (float_build()) {
            ws_.f_gen_app_d.left_temp = myalloc<double>(full, "main", "matrix_messages_left_temp");
            ws_.f_gen_app_d.right_temp = myalloc<double>(full, "main", "matrix_messages_right_temp");
        } else {
            ws_.f_gen_app.left_temp = myalloc<int>(full, "main", "matrix_messages_left_temp");
            ws_.f_gen_app.right_temp = myalloc<int>(full, "main", "matrix_messages_right_temp");
        }
    }
    iteration_reached_ = myalloc<int>(p_.max_point, "main", "iteration_reached");
    frame_.uncodedK = myalloc<int>(K, "main", "uncodedK");
    frame_.uncodedN = myalloc<int>(N, "main", "uncodedN");
    frame_.coded = myalloc<int>(N, "main", "coded");
    if (bicm()) {
        frame_.coded_tx = myalloc<int>(N, "main", "coded");
        ws_.llr_tx = myalloc<double>(N, "main", "llr_ch");
    }
    if (!float_build()) {
        ws_.channelX = myalloc<int>(N, "main", "channelX");
        stopping_.emplace(N, p_.max_iter, p_.stopping, config_.crc_case, config_.tracing);
        if (floating_decoder() && p_.stopping == 5) ws_.left_negative = myalloc<int>(N, "main", "dec");
    }
    index_g_ = myalloc<int>(K, "main", "index_g");
    index_b_ = myalloc<int>(N - K, "main", "index_b");
    frame_.noise = myalloc<double>(N, "main", "noise");
    ws_.llr_in = myalloc<int>(N, "main", "llr_in");
    ws_.llr_ch = myalloc<double>(N, "main", "llr_ch");
    ws_.dec = myalloc<int>(N, "main", "dec");
    ws_.decodedK = myalloc<int>(K, "main", "decodedK");
}

void simulation::open_output_files() {
    results_file_ = myfopen(strprintf("%sresults_K%d.txt", p_.oname.c_str(), sizes_.K), "w", "main");
    if (!float_build()) vectors_.emplace(config_, p_, type_.number, sizes_.n);
}

void simulation::produce_frame() {
    const bool drawn = float_build() || config_.hw_check_en;
    draw_information_bits(frame_.uncodedK, frame_.uncodedN, index_g_, rndseedlfsr_, drawn,
                          !float_build() && config_.hw_check_en);
    set_frozen_bits(frame_.uncodedN, index_b_);
    encode(frame_.uncodedN, frame_.coded, sizes_.N);
    if (bicm()) {
        interleave_into<int>(frame_.coded_tx, frame_.coded, interleaver_, sizes_.N);
    }
    if (!qam()) draw_noise(frame_.noise, rndseedunif_);
}

// Channel LLRs of this point in the decoder's sign convention (positive favours 0),
// back in code order, and their quantised form.
void simulation::channel_for_point(int curr_point) {
    const double ebn0 = point_ebn0(p_.ebn0_min, p_.ebn0_step, curr_point);
    const int N = sizes_.N;
    // With BICM the channel's LLRs (in channel order) go to llr_tx first.
    const std::span<double> received = bicm() ? std::span<double>(ws_.llr_tx) : std::span<double>(ws_.llr_ch);
    if (qam()) {
        modulator_->SNR = ebn0;
        CmlChannel(*modulator_);
        for (int i = 0; i < N; ++i) received[static_cast<std::size_t>(i)] = -modulator_->output[static_cast<std::size_t>(i)];
    } else {
        const std::span<const int> sent = bicm() ? frame_.coded_tx : frame_.coded;
        bpsk_llrs(sent, frame_.noise, noise_level(ebn0, sizes_.rate), received);
    }
    if (bicm()) deinterleave_into<double>(ws_.llr_ch, ws_.llr_tx, interleaver_, N);
    if (!float_build()) quantise_llrs(ws_.llr_ch, ws_.llr_in, p_.frac_bits, p_.min_val_int, p_.max_val_int);
}

void simulation::init_memories() {
    const auto& s = sizes_;
    switch (type_.init) {
        case init_kind::full:
            init_matrix_full(ws_.left_d, ws_.right_d, ws_.llr_ch, index_b_, index_g_, s.nN, s.N, s.K, largest_double);
            break;
        case init_kind::full2:
            init_matrix_full2(ws_.left_d, ws_.right_d, ws_.llr_ch, index_b_, index_g_, s.nN, s.N, s.K, largest_double);
            break;
        case init_kind::ms_max_ext:
        case init_kind::ms_r_init: {
            const int frozen = type_.init == init_kind::ms_max_ext ? p_.max_val_ext : p_.R_init;
            init_matrix_ms<int>(ws_.left, ws_.right, ws_.llr_in, index_b_, index_g_, s.nN, s.N, s.K, frozen,
                                column_file_pending_);
            column_file_pending_ = false;
            break;
        }
        case init_kind::reduced:
            init_matrix_ms_reduced(ws_.left, ws_.right, ws_.llr_in, index_b_, index_g_, s.nN, s.N, s.K, p_.max_val_ext);
            break;
        case init_kind::ms_double:
            init_matrix_ms<double>(ws_.left_d, ws_.right_d, ws_.llr_ch, index_b_, index_g_, s.nN, s.N, s.K,
                                   static_cast<double>(p_.max_val_ext), false);
            break;
    }
}

void simulation::run_prefix() {
    const auto& s = sizes_;
    if (float_build())
        left_right_message_ms_generic(ws_.left_d, ws_.right_d, ws_.temp_d, ws_.f_gen_app_d, s.n, s.N, p_.min_val_int,
                                      p_.max_val_int, p_.sfact_left, ws_.opcount);
    else
        left_right_message_ms_generic(ws_.left, ws_.right, ws_.temp_red, ws_.f_gen_app, s.n, s.N, p_.min_val_ext,
                                      p_.max_val_ext, p_.sfact_left, ws_.opcount);
}

// One iteration's message passing of the decoding type.
void simulation::run_sweeps(int& swiching_state) {
    const auto& s = sizes_;
    const int lo = p_.min_val_ext;
    const int hi = p_.max_val_ext;
    const float sf = p_.sfact_left;
    auto& L = ws_.left;
    auto& R = ws_.right;
    auto& T = ws_.temp_red;
    if (float_build()) {
        left_right_message_ms_generic(ws_.left_d, ws_.right_d, ws_.temp_d, ws_.f_generico_d, s.n, s.N, p_.min_val_int,
                                      p_.max_val_int, sf, ws_.opcount);
        return;
    }
    // Alternating types: which of sorted2 / sorted3 runs in this iteration.
    const auto alternate = [&](bool sorted2_first, bool stay_after_first) {
        const bool run_sorted2 = (swiching_state == 0) == sorted2_first;
        if (run_sorted2)
            left_right_message_ms_sorted2(L, R, T, s.n, s.N, lo, hi, sf);
        else
            left_right_message_ms_sorted3(L, R, T, s.n, s.N, lo, hi, sf);
        swiching_state = swiching_state == 0 ? 1 : (stay_after_first ? 1 : 0);
    };
    switch (type_.number) {
        case 0:
            left_message_full(ws_.left_d, ws_.right_d, ws_.dst, s.n, s.N);
            right_message_full(ws_.left_d, ws_.right_d, ws_.dst, s.n, s.N, config_.right_sweep_port_d);
            break;
        case 1:
            left_message_ms(L, R, ws_.dst, s.n, s.N, lo, hi, p_.sfact_left);
            right_message_ms(L, R, ws_.dst, s.n, s.N, lo, hi, p_.sfact_right, config_.right_sweep_port_d);
            break;
        case 2: left_right_message_full2_dx(ws_.left_d, ws_.right_d, ws_.dst, s.n, s.N); break;
        case 3: left_right_message_full2_sx(ws_.left_d, ws_.right_d, ws_.dst, s.n, s.N); break;
        case 4: left_right_message_ms_sx_v2(L, R, ws_.dst, s.n, s.N, lo, hi, sf); break;
        case 5: left_right_message_ms_reduced(L, R, T, s.n, s.N, lo, hi, sf); break;
        case 6: left_right_message_ms_sorted(L, R, T, s.n, s.N, lo, hi, sf); break;
        case 7: left_right_message_ms_sorted2(L, R, T, s.n, s.N, lo, hi, sf); break;
        case 8: left_right_message_ms_reduced2(L, R, T, s.n, s.N, lo, hi, sf); break;
        case 9: left_right_message_ms_sorted3(L, R, T, s.n, s.N, lo, hi, sf); break;
        case 10: alternate(true, false); break;
        case 11: alternate(false, false); break;
        case 12: alternate(false, true); break;
        case 13: alternate(true, true); break;
        default:
            if (!type_.scheduled) bad_decoding_type();
            left_right_message_ms_generic(L, R, T, ws_.f_generico, s.n, s.N, lo, hi, sf, ws_.opcount);
            break;
    }
}

void simulation::hard_decision() {
    const auto N = static_cast<std::size_t>(sizes_.N);
    const auto nN = static_cast<std::size_t>(sizes_.nN);
    if (float_build()) {
        for (std::size_t i = 0; i < N; ++i) ws_.dec[i] = ws_.left_d[i] >= 0.0 ? 0 : 1;  // NaN decides 1
        return;
    }
    if (floating_decoder()) {
        for (std::size_t i = 0; i < N; ++i) {
            ws_.dec[i] = ws_.left_d[i] > 0.0 ? 0 : 1;
            ws_.channelX[i] = ws_.left_d[nN + i] + ws_.right_d[nN + i] < 0.0 ? 1 : 0;
        }
        if (!ws_.left_negative.empty())
            for (std::size_t i = 0; i < N; ++i) ws_.left_negative[i] = ws_.left_d[i] < 0.0 ? 1 : 0;
        return;
    }
    // The reduced memories keep column n of the right messages in their working column.
    const std::size_t right_last = reduced() ? N : nN;
    for (std::size_t i = 0; i < N; ++i) {
        ws_.dec[i] = ws_.left[i] >= 0 ? 0 : 1;
        // A plain sum, in 64 bits so that its sign is right for any 32-bit messages.
        const std::int64_t sum_n = std::int64_t{ws_.left[nN + i]} + ws_.right[right_last + i];
        ws_.channelX[i] = sum_n >= 0 ? 0 : 1;
    }
}

void simulation::decode_point(int curr_point, int curr_frame) {
    channel_for_point(curr_point);
    init_memories();
    if (vectors_) vectors_->after_init(curr_point, curr_frame, ws_.llr_in, ws_.right);
    int swiching_state = 0;
    if (stopping_) stopping_->start_decoding();
    const bool fixed_memories = !float_build() && !floating_decoder();
    int curr_iter = 0;
    for (; curr_iter < p_.max_iter; ++curr_iter) {
        if (type_.has_prefix && curr_iter == 0) {
            run_prefix();
            if (vectors_ && (type_.number == 21 || type_.number == 22)) vectors_->setup_point(ws_.right);
        }
        run_sweeps(swiching_state);
        if (vectors_ && fixed_memories) {
            vectors_->after_iteration(ws_.left, ws_.right);
            if (curr_iter == 0 && (type_.number == 18 || type_.number == 19)) vectors_->setup_point(ws_.right);
        }
        hard_decision();
        for (int k = 0; k < sizes_.K; ++k)
            ws_.decodedK[static_cast<std::size_t>(k)] = ws_.dec[static_cast<std::size_t>(index_g_[static_cast<std::size_t>(k)])];
        c_.avg_iter[static_cast<std::size_t>(curr_point)] += 1;
        const int errors = BER_meter(sizes_.K, ws_.decodedK, frame_.uncodedK, c_.bit_err, c_.frame_err, curr_iter,
                                     curr_point);
        if (!stopping_) continue;
        stopping_inputs in;
        in.curr_iter = curr_iter;
        in.curr_point = curr_point;
        in.curr_frame = curr_frame;
        in.errors = errors;
        in.decoded = ws_.dec;
        in.channelX = ws_.channelX;
        in.left_negative = floating_decoder() ? std::span<const int>(ws_.left_negative) : std::span<const int>(ws_.dec);
        in.coded = frame_.coded;
        in.uncodedN = frame_.uncodedN;
        in.index_b = index_b_;
        if (stopping_->after_iteration(in)) break;
    }
    if (vectors_)
        vectors_->after_decoding(ws_.left, ws_.right, curr_iter, ws_.decodedK, frame_.uncodedK, curr_point, curr_frame,
                                 min_point_);
}

void simulation::account_frame(int curr_frame) {
    const auto last = static_cast<std::size_t>(p_.max_iter - 1);
    for (int curr_point = min_point_; curr_point < p_.max_point; ++curr_point) {
        c_.tot_frames[static_cast<std::size_t>(curr_point)] += 1;
        if (c_.frame_err[last][static_cast<std::size_t>(min_point_)] >= p_.max_err) {
            iteration_reached_[static_cast<std::size_t>(min_point_)] = curr_frame;
            ++min_point_;
        }
    }
}

void simulation::time_check(int curr_frame) {
    // The period after which the processor-time reading is taken to wrap.
    const std::clock_t ck_max = float_build() ? static_cast<std::clock_t>(-1) : static_cast<std::clock_t>(268435455);
    const std::clock_t ck_2 = std::clock();
    const std::clock_t ck_delta = ck_2 >= ck_1_ ? ck_2 - ck_1_ : ck_max - ck_1_ + ck_2;
    const auto seconds = static_cast<long long>(ck_delta / CLOCKS_PER_SEC);
    if (seconds < p_.time_check) return;
    checkpoint(curr_frame);
    acc_time_ += static_cast<float>(seconds);
    const float velocity = static_cast<float>(curr_frame) / acc_time_;
    const float left_min = static_cast<float>(p_.max_frame - curr_frame) / velocity / 60.0F;
    std::printf("estimated time left: %f min\n", static_cast<double>(left_min));
    ck_1_ = ck_2;
}

void simulation::checkpoint(int curr_frame) {
    store_results(results_file_.get(), p_.min_iter, p_.max_iter, max_point_comp_, p_.ebn0_min, p_.ebn0_step, c_,
                  sizes_.K, iteration_reached_, float_build());
    save_simulation(p_, lfsr_seed_, unif_seed_, curr_frame, max_point_comp_, min_point_, c_, float_build());
    if (stopping_)
        stopping_->print_checkpoint_lines(curr_frame, p_.max_frame, min_point_);
    else
        std::printf("frame %d of %d. Actual minimum point %d\n", curr_frame, p_.max_frame, min_point_);
}

void simulation::finish(int curr_frame) {
    store_results(results_file_.get(), p_.min_iter, p_.max_iter, max_point_comp_, p_.ebn0_min, p_.ebn0_step, c_,
                  sizes_.K, iteration_reached_, float_build());
    save_simulation(p_, lfsr_seed_, unif_seed_, curr_frame, max_point_comp_, min_point_, c_, float_build());
    write_operation_block(results_file_.get(), p_.max_point, op_per_iter_);
    if (stopping_) stopping_->write_statistics_block(results_file_.get());
    results_file_.reset();
}

}  // namespace

int run_simulation(const build_config& config, params_t& sim_par, counters_t& counters) {
    simulation sim(config, sim_par, counters);
    return sim.run();
}

}  // namespace vardek
