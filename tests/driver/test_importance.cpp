// The importance-sampling proposal: its components (minimum-weight codewords
// through the interleaver), the component choices, the shifted channel and the
// log likelihood ratio against the mixture density evaluated directly, and an
// estimate of a Gaussian tail probability known in closed form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/myservs.hpp"

#include "construction/encoder.hpp"
#include "construction/min_weight.hpp"
#include "driver/importance.hpp"
#include "driver/transmission.hpp"

namespace vardek {
namespace {

importance_proposal proposal(double alpha, double shift, std::vector<std::vector<int>> supports) {
    importance_proposal q;
    q.nominal_share = alpha;
    q.shift = shift;
    q.seed = 12345;
    q.weight = static_cast<int>(supports.front().size());
    q.count = static_cast<std::int64_t>(supports.size());
    q.supports = std::move(supports);
    return q;
}

// log(p / q) from the densities themselves, in long double: q = alpha p + (1 - alpha) / M sum_j p(n - mu_j),
// mu_j towards the flip on component j's support: `shift` at every position of a codeword's support, or a
// failure point's own shifts.
long double direct_log_ratio(const importance_proposal& q, const std::vector<int>& sent,
                             const std::vector<double>& added, double sigma) {
    const auto log_gauss = [sigma](long double v) { return -(v * v) / (2.0L * sigma * sigma); };
    long double log_p = 0.0L;
    for (const double v : added) log_p += log_gauss(v);
    long double mixture = q.nominal_share;
    for (std::size_t j = 0; j < q.supports.size(); ++j) {
        std::vector<long double> mu(added.size(), 0.0L);
        for (std::size_t m = 0; m < q.supports[j].size(); ++m) {
            const auto i = static_cast<std::size_t>(q.supports[j][m]);
            const long double shift = q.shifts.empty() ? q.shift : static_cast<long double>(q.shifts[j][m]);
            mu[i] = -(1.0L - 2.0L * sent[i]) * shift;
        }
        long double log_qj = 0.0L;
        for (std::size_t i = 0; i < added.size(); ++i) log_qj += log_gauss(added[i] - mu[i]);
        mixture += (1.0L - q.nominal_share) / q.supports.size() * std::exp(log_qj - log_p);
    }
    return -std::log(mixture);
}

TEST(ImportanceProposal, LogRatioAgreesWithTheMixtureDensity) {
    std::mt19937_64 gen(7);
    std::normal_distribution<double> normal;
    const std::vector<int> sent = {0, 1, 1, 0, 1, 0, 0, 1};
    struct row {
        double alpha, shift, sigma;
        int component;
    };
    const row rows[] = {{0.5, 1.0, 0.6, 0}, {0.5, 1.0, 0.6, -1}, {0.1, 0.8, 0.4, 2}, {0.0, 1.2, 0.5, 1},
                        {0.9, 1.0, 0.3, 1}, {0.3, 2.0, 0.25, 0}};
    for (const row& r : rows) {
        const importance_proposal q = proposal(r.alpha, r.shift, {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 2, 4, 6}});
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<double> noise(8);
            for (double& v : noise) v = normal(gen);
            std::vector<double> llr(8);
            importance_scratch z;
            const double got = shifted_bpsk_llrs(q, r.component, sent, noise, r.sigma, llr, z);
            // The noise the channel added, read back from the LLRs: y = llr sigma^2 / 2 = x + n.
            std::vector<double> added(8);
            for (std::size_t i = 0; i < 8; ++i) added[i] = llr[i] * r.sigma * r.sigma / 2 - (1 - 2 * sent[i]);
            const long double want = direct_log_ratio(q, sent, added, r.sigma);
            EXPECT_NEAR(got, static_cast<double>(want), 1e-9 * (1 + std::fabs(static_cast<double>(want))))
                << r.alpha << " " << r.shift << " " << r.component;
        }
    }
}

TEST(ImportanceProposal, ShiftMovesOnlyTheSupportTowardsTheFlip) {
    const std::vector<int> sent = {0, 1, 0, 1};
    const std::vector<double> noise = {0.3, -0.2, 1.1, 0.05};
    const double sigma = 0.7;
    std::vector<double> plain(4);
    bpsk_llrs(sent, noise, sigma, plain);
    const importance_proposal q = proposal(0.5, 1.0, {{1, 2}});
    std::vector<double> shifted(4);
    importance_scratch z;
    (void)shifted_bpsk_llrs(q, 0, sent, noise, sigma, shifted, z);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(shifted[0]), std::bit_cast<std::uint64_t>(plain[0]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(shifted[3]), std::bit_cast<std::uint64_t>(plain[3]));
    // A full shift puts the symbol on the decision boundary: only the noise is left.
    EXPECT_NEAR(shifted[1], 2 * (noise[1] * sigma) / (sigma * sigma), 1e-12);
    EXPECT_NEAR(shifted[2], 2 * (noise[2] * sigma) / (sigma * sigma), 1e-12);
    // The nominal component is the direct channel, bit for bit; with the whole share on it every weight is 1.
    (void)shifted_bpsk_llrs(q, -1, sent, noise, sigma, shifted, z);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(shifted[i]), std::bit_cast<std::uint64_t>(plain[i]));
    EXPECT_EQ(shifted_bpsk_llrs(proposal(1.0, 1.0, {{1, 2}}), -1, sent, noise, sigma, shifted, z), 0.0);
}

TEST(ImportanceProposal, ComponentChoicesFollowTheShareAndAreUniform) {
    const importance_proposal q = proposal(0.25, 1.0, {{0}, {1}, {2}, {3}});
    std::vector<int> seen(5, 0);
    const int frames = 40000;
    for (int f = 1; f <= frames; ++f) {
        const int c = choose_component(q, f, 3);
        ASSERT_GE(c, -1);
        ASSERT_LT(c, 4);
        EXPECT_EQ(c, choose_component(q, f, 3));
        ++seen[static_cast<std::size_t>(c + 1)];
    }
    // Binomial standard deviations: about 87 for the nominal share, 75 for a component.
    EXPECT_NEAR(seen[0], 0.25 * frames, 450);
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(seen[static_cast<std::size_t>(j)], 0.1875 * frames, 400);
    // Another point or seed chooses differently.
    importance_proposal other = q;
    other.seed = 1;
    int same_point = 0, same_seed = 0;
    for (int f = 1; f <= 1000; ++f) {
        same_point += choose_component(q, f, 3) == choose_component(q, f, 4) ? 1 : 0;
        same_seed += choose_component(q, f, 3) == choose_component(other, f, 3) ? 1 : 0;
    }
    EXPECT_LT(same_point, 400);
    EXPECT_LT(same_seed, 400);
}

// The tail P(z_0 + z_1 + z_2 + z_3 >= c) of the channel's noise, estimated
// through q from 40000 frames of noise drawn with `seed`: the mean of the
// weighted indicators and its standard error.
struct tail_estimate {
    double mean;
    double se;
};
tail_estimate tail_through(const importance_proposal& q, const std::vector<int>& sent, double sigma, double c,
                           unsigned seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    const int n = 40000;
    double sum = 0.0, sum_sq = 0.0;
    std::vector<double> noise(sent.size()), llr(sent.size());
    importance_scratch z;
    for (int f = 1; f <= n; ++f) {
        for (double& v : noise) v = normal(gen);
        const double log_w = shifted_bpsk_llrs(q, choose_component(q, f, 0), sent, noise, sigma, llr, z);
        double towards_flip = 0.0;
        for (int i = 0; i < 4; ++i) towards_flip += z.z[static_cast<std::size_t>(i)];
        const double term = towards_flip >= c ? std::exp(log_w) : 0.0;
        sum += term;
        sum_sq += term * term;
    }
    const double mean = sum / n;
    return {mean, std::sqrt((sum_sq / n - mean * mean) / (n - 1))};
}

// P(sum of d standard normals >= c) = Q(c / sqrt d), estimated through a
// proposal whose one component is that event's own shift.
TEST(ImportanceProposal, EstimatesAGaussianTailKnownInClosedForm) {
    const int N = 8;
    const double sigma = 0.5;
    const std::vector<int> sent(N, 0);
    const importance_proposal q = proposal(0.2, 1.0, {{0, 1, 2, 3}, {4, 5, 6, 7}});
    const double c = 9.0;  // in units of sigma: Q(4.5), about 3.4e-6
    const double truth = 0.5 * std::erfc(c / 2.0 / std::sqrt(2.0));
    const auto [mean, se] = tail_through(q, sent, sigma, c, 11);
    EXPECT_LT(se / mean, 0.05);
    EXPECT_NEAR(mean, truth, 4 * se);
}

// A proposal over failure points: per component its positions and shifts (symbol amplitudes), scaled by `shift`.
importance_proposal point_proposal(double alpha, double shift, std::vector<std::vector<int>> positions,
                                   std::vector<std::vector<double>> shifts) {
    importance_proposal q;
    q.nominal_share = alpha;
    q.shift = shift;
    q.seed = 12345;
    q.count = static_cast<std::int64_t>(positions.size());
    q.supports = std::move(positions);
    for (std::vector<double>& t : shifts) {
        double sum = 0.0;
        for (double& v : t) {
            v *= shift;
            sum += v * v;
        }
        q.squared_norms.push_back(sum);
    }
    q.shifts = std::move(shifts);
    return q;
}

TEST(ImportanceFailurePoints, LogRatioAgreesWithTheMixtureDensity) {
    std::mt19937_64 gen(9);
    std::normal_distribution<double> normal;
    const std::vector<int> sent = {0, 1, 1, 0, 1, 0, 0, 1};
    for (const double alpha : {0.5, 0.1, 0.0})
        for (const double sigma : {0.6, 0.3})
            for (const int component : {-1, 0, 1, 2}) {
                const importance_proposal q =
                    point_proposal(alpha, 1.1, {{7}, {3, 0, 5}, {1, 2, 4, 6}}, {{1.6}, {0.4, 1.3, 0.7}, {0.9, 0.9, 1.2, 0.2}});
                std::vector<double> noise(8), llr(8), added(8);
                for (double& v : noise) v = normal(gen);
                importance_scratch z;
                const double got = shifted_bpsk_llrs(q, component, sent, noise, sigma, llr, z);
                for (std::size_t i = 0; i < 8; ++i) added[i] = llr[i] * sigma * sigma / 2 - (1 - 2 * sent[i]);
                // Only the component's positions moved, each by its own shift towards the flip.
                if (component == 0) {
                    EXPECT_NEAR(-(1 - 2 * sent[7]) * added[7], 1.6 * 1.1 - (1 - 2 * sent[7]) * noise[7] * sigma, 1e-12);
                }
                const long double want = direct_log_ratio(q, sent, added, sigma);
                EXPECT_NEAR(got, static_cast<double>(want), 1e-9 * (1 + std::fabs(static_cast<double>(want))))
                    << alpha << " " << sigma << " " << component;
            }
}

// P(z0 + z1 + z2 + z3 >= 9) = Q(4.5) through a point at the boundary (sum of its
// shifts 9 sigma) and a decoy point elsewhere: unbiased within four standard errors.
TEST(ImportanceFailurePoints, EstimatesAGaussianTailKnownInClosedForm) {
    const double sigma = 0.5;
    const std::vector<int> sent = {0, 1, 0, 1, 0, 0, 1, 1};
    const importance_proposal q = point_proposal(0.2, 1.0, {{0, 1, 2, 3}, {5, 6}}, {{1.5, 1.0, 1.0, 0.999}, {1.0, 0.5}});
    const double c = 9.0;
    const double truth = 0.5 * std::erfc(c / 2.0 / std::sqrt(2.0));
    const auto [mean, se] = tail_through(q, sent, sigma, c, 13);
    EXPECT_LT(se / mean, 0.06);
    EXPECT_NEAR(mean, truth, 4 * se);
}

TEST(ImportanceFailurePoints, FileReadsBackAndBadFilesAreRefused) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vardek_points_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                       std::to_string(reinterpret_cast<std::uintptr_t>(&dir)));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& text) {
        std::ofstream(dir / "p.txt", std::ios::binary) << text;
        return (dir / "p.txt").string();
    };
    {
        file_ptr fp = myfopen((dir / "w.txt").string(), "w", "test");
        write_failure_points(fp.get(), {{5, 1}, {7}}, {{0.1 + 0.2, 1.5}, {2.0}});
    }
    const failure_points back = read_failure_points((dir / "w.txt").string(), 8);
    ASSERT_EQ(back.positions, (std::vector<std::vector<int>>{{5, 1}, {7}}));
    EXPECT_EQ(back.shifts[0][0], 0.1 + 0.2);  // 17 digits read back exactly
    EXPECT_EQ(read_failure_points(write("# a comment\n\n3:1\n"), 8).crc, read_failure_points(write("# a comment\n\n3:1\n"), 8).crc);
    EXPECT_NE(read_failure_points(write("3:1\n"), 8).crc, read_failure_points(write("3:1.5\n"), 8).crc);
    struct bad {
        const char* text;
        const char* message;
    };
    const bad cases[] = {{"3:1 8:1\n", "line 1: position 8 outside 0 to 7"},
                         {"1:1\n2:0\n", "line 2: shift 0 not above 0"},
                         {"2:1 2:1\n", "position 2 given twice"},
                         {"2-1\n", "\"2-1\" is not position:shift"},
                         {"2:1x\n", "\"2:1x\" is not position:shift"},
                         {"# nothing\n", "no point"}};
    for (const bad& b : cases) {
        try {
            (void)read_failure_points(write(b.text), 8);
            ADD_FAILURE() << b.text;
        } catch (const vardek_error& e) {
            EXPECT_EQ(e.status(), 6) << b.text;
            EXPECT_NE(e.message().find(b.message), std::string::npos) << e.message();
        }
    }
    try {
        (void)read_failure_points((dir / "missing.txt").string(), 8);
        ADD_FAILURE();
    } catch (const vardek_error& e) {
        EXPECT_EQ(e.status(), 2);
    }
    // A resume's recorded CRC that the file no longer has.
    importance_item item;
    item.nominal_share = 0.5;
    item.shift = 1.0;
    item.components = 4;
    item.points_file = write("3:1\n");
    item.points_crc = read_failure_points(item.points_file, 8).crc ^ 1u;
    try {
        (void)make_proposal(item, 8, {}, {});
        ADD_FAILURE();
    } catch (const vardek_error& e) {
        EXPECT_EQ(e.status(), 6);
        EXPECT_NE(e.message().find("a resume needs the same points"), std::string::npos) << e.message();
    }
    std::filesystem::remove_all(dir);
}

TEST(ImportanceProposal, SupportsFollowTheInterleaverToTheChannel) {
    importance_item item;
    item.nominal_share = 0.5;
    item.shift = 1.0;
    item.components = 8;
    const std::vector<int> information = {3, 5, 6, 7};
    const low_weight_codewords listed = minimum_weight_codewords(8, information, 8);
    const importance_proposal plain = make_proposal(item, 8, information, {});
    EXPECT_EQ(plain.weight, 4);
    EXPECT_EQ(plain.supports, listed.supports);
    // Channel position i sends code bit 7 - i.
    const std::vector<int> interleaver = {7, 6, 5, 4, 3, 2, 1, 0};
    const importance_proposal q = make_proposal(item, 8, information, interleaver);
    ASSERT_EQ(q.supports.size(), listed.supports.size());
    for (std::size_t j = 0; j < q.supports.size(); ++j) {
        std::vector<int> sent_at;
        for (const int c : listed.supports[j]) sent_at.insert(sent_at.begin(), 7 - c);
        EXPECT_EQ(q.supports[j], sent_at);
    }
}

}  // namespace
}  // namespace vardek
