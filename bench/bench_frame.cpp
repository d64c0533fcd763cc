// The per-frame and per-iteration work outside the decoder sweeps, each fast
// form beside its straightforward one, on the instruction set a run would use
// (N = 1024 unless the argument says otherwise): the packed error count, the
// quantisation of the channel LLRs, the encoding of the input vector, the hard
// decisions of an iteration packed (through 0/1 values or straight from the
// messages' sign bits), and one
// iteration's stopping checks (G-matrix rule and CRC-32) with the decisions
// packed by the checks themselves or once for the iteration; and the drawing of
// a frame's noise (one stream running on), value by value or a block at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "construction/encoder.hpp"
#include "decoders/vector_decisions.hpp"
#include "decoders/vector_stage.hpp"
#include "driver/stopping.hpp"
#include "driver/transmission.hpp"
#include "random/gaussian_block.hpp"

namespace {

using namespace vardek;

const vector_kernels* kernels() {
    const std::vector<std::int64_t> targets = vector_targets();
    return targets.empty() ? nullptr : find_vector_kernels(targets.front());
}

std::vector<int> random_bits(std::size_t n, std::mt19937& gen) {
    std::vector<int> v(n);
    for (int& b : v) b = static_cast<int>(gen() & 1U);
    return v;
}

std::vector<std::uint64_t> packed(const std::vector<int>& bits) {
    std::vector<std::uint64_t> w((bits.size() + 63) / 64);
    vector_pack_bits(bits.data(), bits.size(), w.data());
    return w;
}

template <bool Fast>
void BM_count_bit_errors(benchmark::State& state) {
    const auto N = static_cast<std::size_t>(state.range(0));
    std::mt19937 gen(1);
    const auto a = packed(random_bits(N, gen));
    const auto b = packed(random_bits(N, gen));
    const auto mask = packed(random_bits(N, gen));
    const vector_kernels* k = kernels();
    const auto count = Fast && k != nullptr ? k->count_bit_errors : &scalar_count_bit_errors;
    for (auto _ : state) benchmark::DoNotOptimize(count(a.data(), b.data(), mask.data(), a.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(N));
}
BENCHMARK(BM_count_bit_errors<false>)->Name("count_bit_errors/straightforward")->Arg(1024)->Arg(65536);
BENCHMARK(BM_count_bit_errors<true>)->Name("count_bit_errors/vector_target")->Arg(1024)->Arg(65536);

template <bool Fast>
void BM_quantise(benchmark::State& state) {
    const auto N = static_cast<std::size_t>(state.range(0));
    std::mt19937 gen(2);
    std::normal_distribution<double> llr(4.0, 4.0);
    std::vector<double> llrs(N);
    for (double& x : llrs) x = llr(gen);
    std::vector<int> out(N);
    const vector_kernels* k = kernels();
    for (auto _ : state) {
        if (Fast && k != nullptr) k->quantise(llrs.data(), N, 4.0, -31, 31, out.data());
        else quantise_llrs(llrs, out, 2, -31, 31);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(N));
}
BENCHMARK(BM_quantise<false>)->Name("quantise/straightforward")->Arg(1024);
BENCHMARK(BM_quantise<true>)->Name("quantise/vector_target")->Arg(1024);

// The drawing's encoding: the butterflies on one int a position, or on the packed
// input vector (packed for the error counts anyway) with the codeword unpacked.
template <bool Packed>
void BM_encode_frame(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    std::mt19937 gen(3);
    const std::vector<int> u = random_bits(static_cast<std::size_t>(N), gen);
    std::vector<int> x(u.size());
    std::vector<std::uint64_t> words((u.size() + 63) / 64), coded(words.size());
    for (auto _ : state) {
        if (Packed) {
            vector_pack_bits(u.data(), u.size(), words.data());
            coded = words;
            encode_packed(coded, N);
            vector_unpack_bits(coded.data(), x.size(), x.data());
        } else {
            vector_pack_bits(u.data(), u.size(), words.data());
            encode(u, x, N);
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_encode_frame<false>)->Name("encode_frame/straightforward")->Arg(1024);
BENCHMARK(BM_encode_frame<true>)->Name("encode_frame/packed")->Arg(1024);

// An iteration's hard decisions on column 0 and on the codeword side, packed
// for the error count and the checks: bit by bit (the straightforward form),
// through 0/1 values packed after (each check packing what it reads), or
// straight from the messages' sign bits into the words.
enum class decisions { straightforward, through_values, packed_directly };

template <decisions How>
void BM_hard_decisions(benchmark::State& state) {
    const auto N = static_cast<std::size_t>(state.range(0));
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> message(-63, 63);
    std::vector<int> left0(N), left_n(N), right_n(N), dec(N), channelX(N);
    for (std::size_t i = 0; i < N; ++i) {
        left0[i] = message(gen);
        left_n[i] = message(gen);
        right_n[i] = message(gen);
    }
    std::vector<std::uint64_t> words((N + 63) / 64), words_x(words.size());
    const vector_kernels* k = kernels();
    const packed_decisions_fn direct = k != nullptr ? find_packed_decisions(k->target) : &scalar_packed_decisions;
    for (auto _ : state) {
        if (How == decisions::straightforward) {
            scalar_packed_decisions(left0.data(), left_n.data(), right_n.data(), N, words.data(), words_x.data());
        } else if (How == decisions::through_values && k != nullptr) {
            k->hard_decisions(left0.data(), left_n.data(), right_n.data(), N, dec.data(), channelX.data());
            k->pack_bits(dec.data(), N, words.data());
            k->pack_bits(channelX.data(), N, words_x.data());
        } else {
            direct(left0.data(), left_n.data(), right_n.data(), N, words.data(), words_x.data());
        }
        benchmark::DoNotOptimize(words.data());
        benchmark::DoNotOptimize(words_x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(N));
}
BENCHMARK(BM_hard_decisions<decisions::straightforward>)->Name("hard_decisions/straightforward")->Arg(1024);
BENCHMARK(BM_hard_decisions<decisions::through_values>)->Name("hard_decisions/values_then_packed")->Arg(1024);
BENCHMARK(BM_hard_decisions<decisions::packed_directly>)->Name("hard_decisions/packed_directly")->Arg(1024);

// One iteration's checks after the hard decisions: the error count's packing,
// then the G-matrix rule and the CRC-32 check (no stop: one codeword bit differs).
template <bool Once>
void BM_iteration_checks(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    const auto size = static_cast<std::size_t>(N);
    std::mt19937 gen(4);
    std::vector<int> index_b;
    std::vector<std::uint64_t> unfrozen((size + 63) / 64, 0);
    for (int i = 0; i < N; ++i) {
        if (i < N / 2) index_b.push_back(i);
        else unfrozen[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
    }
    std::vector<int> uncodedN = random_bits(size, gen);
    for (const int b : index_b) uncodedN[static_cast<std::size_t>(b)] = 0;
    std::vector<int> coded(size);
    encode(uncodedN, coded, N);
    std::vector<int> dec = uncodedN;
    std::vector<int> channelX = coded;
    channelX[0] ^= 1;
    std::vector<std::uint64_t> words(unfrozen.size());
    const vector_kernels* k = kernels();
    stopping_state s(N, 2, 3, 32, false);
    stopping_inputs in;
    in.curr_iter = 0;
    in.decoded = dec;
    in.channelX = channelX;
    in.left_negative = dec;
    in.coded = coded;
    in.uncodedN = uncodedN;
    in.index_b = index_b;
    if (Once) {
        in.packed_decoded = words;
        in.unfrozen = unfrozen;
    }
    s.start_decoding();
    s.after_iteration(in);  // iteration 0 packs the sent word once
    in.curr_iter = 1;
    for (auto _ : state) {
        if (k != nullptr) k->pack_bits(dec.data(), size, words.data());
        benchmark::DoNotOptimize(s.after_iteration(in));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_iteration_checks<false>)->Name("iteration_checks/packed_by_each_check")->Arg(1024);
BENCHMARK(BM_iteration_checks<true>)->Name("iteration_checks/packed_once")->Arg(1024);

template <bool Block>
void BM_noise_draw(benchmark::State& state) {
    const auto N = static_cast<std::size_t>(state.range(0));
    std::vector<double> noise(N);
    std::uint32_t seed = 12345;
    gaussian_cache cache;
    for (auto _ : state) {
        if (Block) {
            gaussians(&seed, cache, noise);
        } else {
            gaussians_straightforward(&seed, cache, noise);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(N));
}
BENCHMARK(BM_noise_draw<false>)->Name("noise_draw/straightforward")->Arg(1024);
BENCHMARK(BM_noise_draw<true>)->Name("noise_draw/block")->Arg(1024);

}  // namespace
