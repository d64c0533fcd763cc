// The vector forms of one stage of processing elements equal the per-element
// forms bit for bit, on every instruction set the machine offers (each resolved
// to its own kernels, as a run's plan resolves them): random
// messages reaching the saturation bounds and the 32-bit extremes (-2^31
// included), both roundings of the check function, both column layouts, every
// N from 2 to 2^12 and a larger one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "decoders/arith.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/decoder_test_support.hpp"
#include "decoders/vector_stage.hpp"
#include "decoders/wiring.hpp"

namespace vardek {
namespace {

using test::scalar_stage;

// Runs vector kernels and scalar reference forms on the same random input and demands identical
// output. The kernels come from offered_kernels, and the messages from generators with fixed seeds
// that mix ordinary values with edge cases. The checks go from a single stage, on integers and
// doubles, to whole sweeps over the wired graph, then to hard decisions, bit packing and error
// counts. The last tests cover the selection: which scale factors the vector forms accept, and how
// two environment variables, set through scoped_env, decide which kernels are used.
constexpr int int_min = std::numeric_limits<int>::min();
constexpr int int_max = std::numeric_limits<int>::max();

// Messages from a mixture: inside the bounds, at and around them, and at the 32-bit extremes.
std::vector<int> messages(std::size_t count, int lo, int hi, std::mt19937& gen) {
    // Ten equally likely kinds: 0 to 5 are the special cases below, and the remaining four draw
    // evenly between the bounds, so about 40 percent of the messages are ordinary ones.
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> inside(lo, hi);
    std::uniform_int_distribution<int> any(int_min, int_max);
    std::uniform_int_distribution<int> near(-3, 3);
    std::vector<int> v(count);
    for (int& x : v) {
        switch (kind(gen)) {
            case 0: x = int_min; break;
            case 1: x = int_max; break;
            case 2: x = any(gen); break;
            // Added in 64 bits because a bound may itself be an end of the int range: int_min - 3
            // would overflow an int, while here it becomes -2147483651 and is clamped back to
            // int_min. With a bound of -31 the result lies between -34 and -28.
            case 3: x = static_cast<int>(std::clamp<long long>(static_cast<long long>(lo) + near(gen), int_min, int_max)); break;
            case 4: x = static_cast<int>(std::clamp<long long>(static_cast<long long>(hi) + near(gen), int_min, int_max)); break;
            case 5: x = near(gen); break;
            default: x = inside(gen); break;
        }
    }
    return v;
}

// Inclusive limits of a message. lo must not exceed hi, since they also serve as the limits of a
// uniform distribution; equal limits are allowed.
struct bounds {
    int lo, hi;
};

// The kernels of every instruction set this machine offers.
std::vector<const vector_kernels*> offered_kernels() {
    std::vector<const vector_kernels*> kernels;
    // Keeps the order of vector_targets, whose first entry is the one used when the environment
    // names none.
    for (const std::int64_t t : vector_targets()) kernels.push_back(find_vector_kernels(t));
    return kernels;
}

TEST(VectorStageTargets, EqualsTheElementFormsOnEveryInstructionSet) {
    std::mt19937 gen(20261221);
    const std::vector<std::size_t> lengths = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 16384};
    // The uneven range -1000 to 7 shows up a kernel that takes one limit for the negative of the
    // other; 0 to 0 leaves a single permitted value.
    const bounds ranges[] = {{-31, 31}, {int_min, int_max}, {-1000, 7}, {0, 0}, {-(1 << 30), 1 << 30}};
    const float factors[] = {0.9375F, 1.0F, 0.75F, 0.5F, 1.5F, 3.0F, 1e-3F, 123457.0F, -0.75F, 1073741824.0F};
    const std::vector<const vector_kernels*> targets = offered_kernels();
    // With no kernels the loops below would run zero times and the test would pass without
    // comparing anything.
    ASSERT_FALSE(targets.empty());
    for (const vector_kernels* kernels : targets) {
        const std::int64_t target = kernels->target;
        for (const std::size_t N : lengths)
            for (const bounds b : ranges)
                for (std::size_t k = 0; k < std::size(factors); ++k)
                    for (const pe_arithmetic kind : {pe_arithmetic::clipped, pe_arithmetic::scheduled})
                        for (const bool pairs : {false, true})
                            for (const int outputs : {3, 1, 2}) {
                                // For long columns only k = 0, 4 and 8 remain, the factors 0.9375,
                                // 1.5 and -0.75. The skip comes before any message is drawn, so it
                                // does not advance the generator.
                                if (N >= 1024 && k % 4 != 0) continue;  // long columns: fewer factors
                                const float s = factors[k];
                                const stage_arith ar{kind, b.lo, b.hi, s};
                                const std::vector<int> l_in = messages(N, b.lo, b.hi, gen);
                                const std::vector<int> r_in = messages(N, b.lo, b.hi, gen);
                                // All four output columns start with the same value, so if one
                                // form writes a column that the other leaves alone, the comparison
                                // shows it.
                                std::vector<int> l_vec(N, 7), r_vec(N, 7), l_ref(N, 7), r_ref(N, 7);
                                // outputs is a bit mask: 1 asks for the left column, 2 for the
                                // right one, 3 for both.
                                stage_columns c{l_in.data(), r_in.data(), l_vec.data(), r_vec.data(), N, pairs,
                                                (outputs & 1) != 0, (outputs & 2) != 0};
                                kernels->stage(c, ar);
                                // Only the output pointers change. Inputs, layout and requested
                                // columns stay as the kernel had them, so both forms answer the
                                // same request.
                                c.l_out = l_ref.data();
                                c.r_out = r_ref.data();
                                scalar_stage(c, ar);
                                ASSERT_EQ(l_vec, l_ref) << vector_target_name(target) << " N=" << N << " s=" << s;
                                ASSERT_EQ(r_vec, r_ref) << vector_target_name(target) << " N=" << N << " s=" << s;
                            }
    }
}

TEST(VectorStageTargets, PairsMayBeComputedInPlace) {
    std::mt19937 gen(7);
    for (const vector_kernels* k : offered_kernels()) {
        const std::size_t N = 1024;
        const stage_arith ar{pe_arithmetic::clipped, -31, 31, 0.9375F};
        const std::vector<int> l_in = messages(N, -31, 31, gen);
        std::vector<int> r = messages(N, -31, 31, gen);
        // Must be copied before the kernel runs, because the kernel overwrites r and the reference
        // needs the original input.
        std::vector<int> r_ref = r;
        std::vector<int> l_vec(N), l_ref(N), r_out(N);
        // r is both the right input and the right output here, so a kernel has to load what it
        // needs of r before storing over it. The reference writes to a separate column and cannot
        // be affected by the overlap.
        k->stage({l_in.data(), r.data(), l_vec.data(), r.data(), N, true, true, true}, ar);
        scalar_stage({l_in.data(), r_ref.data(), l_ref.data(), r_out.data(), N, true, true, true}, ar);
        EXPECT_EQ(l_vec, l_ref);
        EXPECT_EQ(r, r_out);
    }
}

// Doubles with signed zeros, infinities and not-a-number among ordinary values.
std::vector<double> double_messages(std::size_t count, std::mt19937& gen) {
    // Kinds 0 to 4 are the special values and 5 to 12 ordinary ones, so about 5 in 13 messages are
    // special.
    std::uniform_int_distribution<int> kind(0, 12);
    std::normal_distribution<double> value(0.0, 20.0);
    std::vector<double> v(count);
    for (double& x : v) {
        switch (kind(gen)) {
            case 0: x = 0.0; break;
            case 1: x = -0.0; break;
            case 2: x = std::numeric_limits<double>::infinity(); break;
            case 3: x = -std::numeric_limits<double>::infinity(); break;
            case 4: x = std::numeric_limits<double>::quiet_NaN(); break;
            default: x = value(gen); break;
        }
    }
    return v;
}

// Compares bytes because == on doubles fails here in both directions: it takes 0.0 and -0.0 as
// equal, and a not-a-number as different from itself. The sizes are compared first, since memcmp
// reads the length of a from both vectors.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(VectorStageTargets, DoubleStageEqualsTheScheduledDecodersElement) {
    std::mt19937 gen(11);
    for (const vector_kernels* k : offered_kernels()) {
        const std::int64_t target = k->target;
        for (const std::size_t N : {2, 4, 8, 16, 64, 1024}) {
            for (const float s : {0.9375F, 1.0F, -2.5F}) {
                const std::vector<double> l_in = double_messages(N, gen);
                const std::vector<double> r_in = double_messages(N, gen);
                std::vector<double> l_vec(N), r_vec(N), l_ref(N), r_ref(N);
                k->stage_double({l_in.data(), r_in.data(), l_vec.data(), r_vec.data(), N, true, true}, s);
                // The scheduled decoder's element on one stage of the constant-geometry graph.
                generic_f<double> g;
                // A schedule of one step that calculates both directions, which makes the whole
                // decoder do the work of a single stage.
                g.tot = 1;
                g.vettore_col = {0};
                g.vettore_upd = {1};
                g.calc_left = {1};
                g.calc_right = {1};
                g.left_temp.assign(2 * N, 0.0);
                g.right_temp.assign(2 * N, 0.0);
                // Two columns of N messages each, as one stage joins two columns. The left input
                // goes into the second column and the right input into the first; the results are
                // read from the opposite ones, left from the first and right from the second.
                std::vector<double> left(2 * N), right(2 * N), temp(N);
                std::copy(l_in.begin(), l_in.end(), left.begin() + static_cast<std::ptrdiff_t>(N));
                std::copy(r_in.begin(), r_in.end(), right.begin());
                std::uint64_t ops = 0;
                // The stage count is 1 even for N = 1024, where a full graph would have 10 stages,
                // because one stage is all that the kernel computes.
                left_right_message_ms_generic_reference(std::span<double>(left), std::span<double>(right),
                                                        std::span<double>(temp), g, 1, static_cast<int>(N), 0, 0, s,
                                                        ops);
                l_ref.assign(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(N));
                r_ref.assign(right.begin() + static_cast<std::ptrdiff_t>(N), right.end());
                EXPECT_TRUE(same_bits(l_vec, l_ref)) << vector_target_name(target) << " N=" << N;
                EXPECT_TRUE(same_bits(r_vec, r_ref)) << vector_target_name(target) << " N=" << N;
            }
        }
    }
}

// The wired-graph sweeps, whose vector forms address the elements by the stage
// strides, against their straightforward forms on the wiring table.
TEST(VectorStageTargets, WiredSweepsEqualTheirStraightforwardForms) {
    std::mt19937 gen(3);
    const bounds ranges[] = {{-31, 31}, {int_min, int_max}, {-200, 3}};
    for (const vector_kernels* k : offered_kernels()) {
        const std::int64_t target = k->target;
        for (int n = 1; n <= 12; ++n) {
            const int N = 1 << n;
            // n stages lie between n + 1 columns of N messages: for n = 3 that is 4 columns of 8,
            // or 32 entries.
            const auto size = static_cast<std::size_t>((n + 1) * N);
            wiring_t dst(size);
            assign_vertex(n, N, dst);
            for (const bounds b : ranges) {
                for (const float s : {0.9375F, 1.0F, 0.6F, 17.0F}) {
                    const std::vector<int> left0 = messages(size, b.lo, b.hi, gen);
                    const std::vector<int> right0 = messages(size, b.lo, b.hi, gen);
                    const std::string what = vector_target_name(target) + " N=" + std::to_string(N);
                    // The sweeps write into their arguments, so each form gets its own copies and
                    // the originals stay available for the later sweeps.
                    auto l = left0, r = right0, lr = left0, rr = right0;
                    vector_form::left_message_ms(*k, l, r, n, N, b.lo, b.hi, s);
                    reference::left_message_ms(lr, rr, dst, n, N, b.lo, b.hi, s);
                    ASSERT_EQ(l, lr) << "left sweep, " << what;
                    for (const bool port_d : {false, true}) {
                        // Both copies go back to the original messages, otherwise the second port
                        // D setting would start from the results of the first.
                        r = right0;
                        rr = right0;
                        vector_form::right_message_ms(*k, left0, r, n, N, b.lo, b.hi, s, port_d);
                        reference::right_message_ms(left0, rr, dst, n, N, b.lo, b.hi, s, port_d);
                        ASSERT_EQ(r, rr) << "right sweep, port D " << port_d << ", " << what;
                    }
                    // The single sweep updates left and right messages together, so all four
                    // copies are reset and both sides are compared afterwards.
                    l = left0;
                    r = right0;
                    lr = left0;
                    rr = right0;
                    vector_form::left_right_message_ms_sx_v2(*k, l, r, n, N, b.lo, b.hi, s);
                    reference::left_right_message_ms_sx_v2(lr, rr, dst, n, N, b.lo, b.hi, s);
                    ASSERT_EQ(l, lr) << "single sweep, " << what;
                    ASSERT_EQ(r, rr) << "single sweep, " << what;
                }
            }
        }
    }
}

TEST(VectorStageTargets, BitPackingAndHardDecisions) {
    std::mt19937 gen(5);
    for (const vector_kernels* k : offered_kernels()) {
        const std::int64_t target = k->target;
        // The lengths lie on both sides of the 8 and 64 boundaries, to reach the leftover elements
        // after the last full vector or word; 0 must work as well.
        for (const std::size_t n : {0, 1, 7, 8, 63, 64, 65, 100, 1024, 4099}) {
            const std::vector<int> left0 = messages(n, -31, 31, gen);
            const std::vector<int> left_n = messages(n, -31, 31, gen);
            const std::vector<int> right_n = messages(n, -31, 31, gen);
            std::vector<int> dec(n), channelX(n), dec_ref(n), channelX_ref(n);
            k->hard_decisions(left0.data(), left_n.data(), right_n.data(), n, dec.data(), channelX.data());
            scalar_hard_decisions(left0.data(), left_n.data(), right_n.data(), n, dec_ref.data(), channelX_ref.data());
            ASSERT_EQ(dec, dec_ref) << vector_target_name(target);
            ASSERT_EQ(channelX, channelX_ref) << vector_target_name(target);
            // One word more than needed, all filled with ones: n = 65 needs 2 words and gets 3.
            // The ones reveal unused bits that were not cleared in the last word in use, and the
            // extra word reveals a write past the end.
            std::vector<std::uint64_t> words((n + 63) / 64 + 1, ~std::uint64_t{0});
            k->pack_bits(dec.data(), n, words.data());
            std::vector<std::uint64_t> dispatched(words.size(), ~std::uint64_t{0});
            vector_pack_bits(dec.data(), n, dispatched.data());
            ASSERT_EQ(words, dispatched) << "the dispatched form of the callers outside a plan";
            std::vector<int> back(n, 7);
            k->unpack_bits(words.data(), n, back.data());
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(dec[i], left0[i] >= 0 ? 0 : 1) << vector_target_name(target) << " " << i;
                // The expected sum is formed in 64 bits. Two messages of int_min add up to -2^32,
                // a decision of 1, whereas a wrapped 32-bit sum would be 0 and give a decision of
                // 0. A sum of exactly 0 counts as bit 0.
                ASSERT_EQ(channelX[i], std::int64_t{left_n[i]} + right_n[i] >= 0 ? 0 : 1)
                    << vector_target_name(target) << " " << left_n[i] << " + " << right_n[i];
                // Bit i sits in word i / 64 at position i % 64, counted from the lowest bit, so
                // element 65 is bit 1 of word 1.
                ASSERT_EQ(static_cast<int>((words[i / 64] >> (i % 64)) & 1U), dec[i]) << i;
                ASSERT_EQ(back[i], dec[i]) << i;
            }
            for (std::size_t i = n; i < ((n + 63) / 64) * 64; ++i) ASSERT_EQ((words[i / 64] >> (i % 64)) & 1U, 0U);
            EXPECT_EQ(words.back(), ~std::uint64_t{0}) << "nothing written past the last word";
        }
    }
}

TEST(VectorStageTargets, PackedErrorCountsEqualTheBitByBitCount) {
    std::mt19937_64 gen(11);
    for (const vector_kernels* k : offered_kernels()) {
        for (const std::size_t words : {0, 1, 2, 3, 16, 17, 1024}) {
            std::vector<std::uint64_t> a(words), b(words), mask(words);
            for (std::size_t w = 0; w < words; ++w) {
                a[w] = gen();
                // Sparse, dense, all-one and all-zero differences and masks.
                const int kind = static_cast<int>(w % 4);
                // Words cycle through no difference, all 64 bits different, and two sparse ones:
                // the AND of three random words keeps a bit with probability 1/8, about 8 per
                // word. Full masks come every third word, so the pairings repeat only after 12
                // words.
                b[w] = kind == 0 ? a[w] : kind == 1 ? ~a[w] : a[w] ^ (gen() & gen() & gen());
                mask[w] = w % 3 == 0 ? ~std::uint64_t{0} : gen();
            }
            std::size_t by_bit = 0;
            for (std::size_t i = 0; i < 64 * words; ++i)
                by_bit += ((a[i / 64] ^ b[i / 64]) & mask[i / 64]) >> (i % 64) & 1U;
            // The scalar count is checked against the plain loop too, so an error it shared with
            // the kernels could not pass unnoticed.
            ASSERT_EQ(scalar_count_bit_errors(a.data(), b.data(), mask.data(), words), by_bit) << words;
            ASSERT_EQ(k->count_bit_errors(a.data(), b.data(), mask.data(), words), by_bit)
                << vector_target_name(k->target) << " " << words;
        }
    }
}

TEST(VectorForms, ServeFiniteScaleFactorsUpToTwoToThe30) {
    EXPECT_TRUE(vector_forms_for(0.9375F));
    // Exactly -2^30 is accepted, so the limit concerns the magnitude and includes its end. A
    // not-a-number compares false with everything, so the check has to ask whether a factor is
    // within the limit, not whether it is beyond it.
    EXPECT_TRUE(vector_forms_for(-1073741824.0F));
    EXPECT_FALSE(vector_forms_for(2147483648.0F));
    EXPECT_FALSE(vector_forms_for(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(vector_forms_for(std::numeric_limits<float>::quiet_NaN()));
}

TEST(VectorForms, EveryOfferedTargetHasItsOwnKernels) {
    for (const std::int64_t t : vector_targets()) {
        const vector_kernels* k = find_vector_kernels(t);
        ASSERT_NE(k, nullptr) << vector_target_name(t);
        EXPECT_EQ(k->target, t);
        EXPECT_FALSE(vector_target_name(t).empty());
    }
    // 0 is not the number of a target, so the lookup returns null for it.
    EXPECT_EQ(find_vector_kernels(0), nullptr);
}

// Sets an environment variable for one scope (unset: nullptr), restoring it after.
class scoped_env {
public:
    // Copies the old value before changing anything, because setenv may invalidate the string that
    // getenv returned. setenv copies the new value, so a temporary string is enough for it; the
    // name is kept as a pointer and must outlive the object.
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~scoped_env() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after another scope had set it.
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    const char* name_;
    // Empty when the variable was not set, which differs from set to an empty string; the
    // destructor unsets it in the first case and sets it to empty in the second.
    std::optional<std::string> old_;
};

// VARDEK_VECTOR_TARGET picks an offered instruction set by its name and refuses
// any other name with the line naming the offered ones; VARDEK_SCALAR asks for
// the scalar forms; neither set (or set empty) gives the best instruction set.
TEST(VectorForms, TheEnvironmentChoosesTheForms) {
    const std::vector<std::int64_t> targets = vector_targets();
    std::string offered;
    // Follows the order of vector_targets, since the refusal line is compared as a whole.
    for (const std::int64_t t : targets) offered += (offered.empty() ? "" : ", ") + vector_target_name(t);
    // Clears the variable for the whole test, so a value from the caller's environment cannot
    // change the result. Inner scopes set it again and return to this state when they end.
    const scoped_env no_scalar("VARDEK_SCALAR", nullptr);
    // The cast gives both list elements the same type; nullptr beside a string literal would leave
    // the type of the list undeducible.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const scoped_env target("VARDEK_VECTOR_TARGET", unset);
        const vector_choice c = vector_choice_from_environment();
        EXPECT_EQ(c.refusal, "");
        ASSERT_NE(c.kernels, nullptr);
        EXPECT_EQ(c.kernels->target, targets.front());
        EXPECT_EQ(vector_forms_in_use(), c.kernels);
    }
    for (const std::int64_t t : targets) {
        const scoped_env target("VARDEK_VECTOR_TARGET", vector_target_name(t).c_str());
        EXPECT_EQ(vector_forms_in_use(), find_vector_kernels(t)) << vector_target_name(t);
        // Declared after the check above, so the target is first seen at work alone. The scalar
        // request then wins over a valid target name, and null stands for the scalar forms.
        const scoped_env scalar("VARDEK_SCALAR", "1");
        EXPECT_EQ(vector_forms_in_use(), nullptr);
    }
    // Names must match exactly: lower case and a leading space are refused, and scalar is not a
    // target name, as that choice has its own variable.
    for (const char* bad : {"AVX9", "avx2", " AVX2", "scalar"}) {
        const scoped_env target("VARDEK_VECTOR_TARGET", bad);
        const std::string line = "Error: VARDEK_VECTOR_TARGET=\"" + std::string(bad) +
                                 "\" is not a vector target of this machine; it offers: " + offered + "\n";
        const vector_choice c = vector_choice_from_environment();
        EXPECT_EQ(c.kernels, nullptr);
        EXPECT_EQ(c.refusal, line);
        try {
            vector_forms_in_use();
            // Reached only when the call above returned without throwing; otherwise the test would
            // accept a missing refusal.
            ADD_FAILURE() << bad << " accepted";
        } catch (const vardek_error& e) {
            EXPECT_EQ(e.status(), 1);
            EXPECT_EQ(e.message(), line);
        }
        // A bad target name is reported even when the scalar forms make it irrelevant, so a
        // misspelling does not stay hidden.
        const scoped_env scalar("VARDEK_SCALAR", "1");
        EXPECT_EQ(vector_choice_from_environment().refusal, line) << "refused with the scalar forms too";
    }
    // Only the values 0 and empty are tried here, and both count as not asking for the scalar
    // forms.
    for (const char* off : {"0", ""}) {
        const scoped_env scalar("VARDEK_SCALAR", off);
        EXPECT_NE(vector_forms_in_use(), nullptr) << "VARDEK_SCALAR=\"" << off << "\"";
    }
}

}  // namespace
}  // namespace vardek
