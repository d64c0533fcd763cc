#include "driver/importance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "construction/min_weight.hpp"
#include "random/block_seeds.hpp"

namespace vardek {

importance_proposal make_proposal(const importance_item& item, int N, std::span<const int> index_g,
                                  std::span<const int> interleaver) {
    importance_proposal q;
    q.nominal_share = item.nominal_share;
    q.shift = item.shift;
    q.seed = item.seed;
    low_weight_codewords found = minimum_weight_codewords(N, index_g, static_cast<std::size_t>(item.components));
    q.weight = found.weight;
    q.count = found.count;
    q.supports = std::move(found.supports);
    if (!interleaver.empty()) {
        // Code bit c is sent at the channel position i with interleaver[i] = c.
        std::vector<int> sent_at(interleaver.size());
        for (std::size_t i = 0; i < interleaver.size(); ++i) sent_at[static_cast<std::size_t>(interleaver[i])] = static_cast<int>(i);
        for (std::vector<int>& support : q.supports) {
            for (int& c : support) c = sent_at[static_cast<std::size_t>(c)];
            std::sort(support.begin(), support.end());
        }
    }
    return q;
}

int choose_component(const importance_proposal& q, int frame, int point) {
    const std::uint64_t h = block_hash(q.seed, block_stream::importance, static_cast<std::uint64_t>(frame),
                                       static_cast<std::uint32_t>(point));
    const double u = static_cast<double>(h >> 11) * 0x1p-53;  // uniform on [0, 1), 53 bits
    if (q.supports.empty() || u < q.nominal_share) return -1;
    // Uniform among the components up to a bias below M / 2^64.
    return static_cast<int>(splitmix64(h) % static_cast<std::uint64_t>(q.supports.size()));
}

double shifted_bpsk_llrs(const importance_proposal& q, int component, std::span<const int> sent,
                         std::span<const double> noise, double level, std::span<double> llr_ch,
                         importance_scratch& scratch) {
    std::vector<double>& z = scratch.z;
    z.resize(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) z[i] = noise[i] * level;  // the noise the channel adds
    if (component >= 0)
        for (const int i : q.supports[static_cast<std::size_t>(component)]) {
            const auto k = static_cast<std::size_t>(i);
            const double x = 1 - 2 * sent[k];
            z[k] = z[k] - x * q.shift;
        }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const double modulated = 1 - 2 * sent[i];
        const double received = z[i] + modulated;
        llr_ch[i] = (received + received) / (level * level);
        z[i] = -modulated * z[i] / level;  // towards the flip, in units of sigma
    }
    return log_likelihood_ratio(q, z, level, scratch.terms);
}

double log_likelihood_ratio(const importance_proposal& q, std::span<const double> z, double level,
                            std::vector<double>& terms) {
    const double alpha = q.nominal_share;
    const std::size_t M = q.supports.size();
    if (M == 0 || alpha >= 1.0) return 0.0;
    const double s = q.shift / level;
    const double d = static_cast<double>(q.weight);
    const double log_component = std::log((1.0 - alpha) / static_cast<double>(M));
    // The terms of the mixture, log alpha first, then the components in order.
    const double neg_inf = -std::numeric_limits<double>::infinity();
    const double log_alpha = alpha > 0.0 ? std::log(alpha) : neg_inf;
    double top = log_alpha;
    terms.resize(M);
    for (std::size_t j = 0; j < M; ++j) {
        double sum = 0.0;
        for (const int i : q.supports[j]) sum += z[static_cast<std::size_t>(i)];
        terms[j] = log_component + (s * sum - d * s * s / 2.0);
        top = std::max(top, terms[j]);
    }
    double total = alpha > 0.0 ? std::exp(log_alpha - top) : 0.0;
    for (const double t : terms) total += std::exp(t - top);
    return -(top + std::log(total));
}

}  // namespace vardek
