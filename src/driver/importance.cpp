/*
 * Builds the importance-sampling proposal of a run, draws a mixture component for each frame,
 * shifts the channel noise accordingly and computes the weight that undoes the shift. Data flows
 * from the failure points file or the codeword search through make_proposal, which fixes the
 * supports in channel order. For a frame, the index from choose_component goes to
 * shifted_bpsk_llrs, which ends by calling log_likelihood_ratio on the noise it has just built. An
 * empty q.shifts is the switch between the two kinds of component: a common shift for codewords,
 * or one shift per position for failure points.
 */
#include "driver/importance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "common/myservs.hpp"
#include "construction/crc32.hpp"
#include "construction/min_weight.hpp"
#include "random/block_seeds.hpp"

namespace vardek {

namespace {

[[noreturn]] void points_error(const std::string& file, int line, const std::string& what) {
    throw vardek_error(status_bad_parameter,
                       strprintf("Error: failure points file %s, line %d: %s.\n", file.c_str(), line, what.c_str()));
}

}  // namespace

// The file is read once into memory, so the CRC-32 covers exactly the bytes that are parsed,
// comments and blank lines included.
failure_points read_failure_points(const std::string& file, int N) {
    const std::vector<char> raw = read_whole_file(file, "rb", "read_failure_points");
    const std::string bytes(raw.begin(), raw.end());
    failure_points points;
    points.crc = crc_32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::istringstream lines(bytes);
    std::string text;
    std::vector<char> seen(static_cast<std::size_t>(N), 0);
    for (int line = 1; std::getline(lines, text); ++line) {
        // Skipped lines still advance the line number, so messages match what an editor shows.
        // Only a '#' in the first column marks a comment; after leading spaces it is parsed as a
        // pair and refused.
        if (text.find_first_not_of(" \t\r") == std::string::npos || text[0] == '#') continue;
        std::vector<int> positions;
        std::vector<double> shifts;
        std::istringstream pairs(text);
        std::string pair;
        while (pairs >> pair) {
            int position = 0;
            double shift = 0.0;
            char end = 0;
            // The extra %c catches trailing text: "12:0.5" converts two items and passes, while
            // "12:0.5x" converts three and is refused.
            if (std::sscanf(pair.c_str(), "%d:%lf%c", &position, &shift, &end) != 2)
                points_error(file, line, "\"" + pair + "\" is not position:shift");
            if (position < 0 || position >= N)
                points_error(file, line, strprintf("position %d outside 0 to %d", position, N - 1));
            // Written as a negated range so that a NaN, for which both comparisons are false, is
            // refused too.
            if (!(shift > 0.0 && shift <= 100.0))
                points_error(file, line, strprintf("shift %g not above 0 and at most 100", shift));
            if (seen[static_cast<std::size_t>(position)] != 0)
                points_error(file, line, strprintf("position %d given twice", position));
            seen[static_cast<std::size_t>(position)] = 1;
            positions.push_back(position);
            shifts.push_back(shift);
        }
        // Clears only the entries this line set, which costs its pair count rather than N. It has
        // to come before the move below empties positions. The same position may therefore appear
        // in several points, but not twice in one.
        for (const int i : positions) seen[static_cast<std::size_t>(i)] = 0;
        points.positions.push_back(std::move(positions));
        points.shifts.push_back(std::move(shifts));
    }
    if (points.positions.empty())
        throw vardek_error(status_bad_parameter, strprintf("Error: failure points file %s holds no point.\n", file.c_str()));
    return points;
}

// The 17 digits let each double read back exactly. Each shifts[j] needs an entry for every entry
// of positions[j].
void write_failure_points(std::FILE* fp, const std::vector<std::vector<int>>& positions,
                          const std::vector<std::vector<double>>& shifts) {
    for (std::size_t j = 0; j < positions.size(); ++j) {
        for (std::size_t k = 0; k < positions[j].size(); ++k)
            std::fprintf(fp, "%s%d:%.17g", k == 0 ? "" : " ", positions[j][k], shifts[j][k]);
        std::fprintf(fp, "\n");
    }
}

importance_proposal make_proposal(const importance_item& item, int N, std::span<const int> index_g,
                                  std::span<const int> interleaver) {
    importance_proposal q;
    q.nominal_share = item.nominal_share;
    q.shift = item.shift;
    q.seed = item.seed;
    if (!item.points_file.empty()) {
        failure_points found = read_failure_points(item.points_file, N);
        if (item.points_crc && *item.points_crc != found.crc)
            throw vardek_error(status_bad_parameter,
                               strprintf("Error: failure points file %s has CRC-32 %08x, the run was started with "
                                         "%08x: a resume needs the same points.\n",
                                         item.points_file.c_str(), found.crc, *item.points_crc));
        // Counts every point in the file, before the cut to item.components; the number of
        // components in use is supports.size().
        q.count = static_cast<std::int64_t>(found.positions.size());
        q.points_crc = found.crc;
        const std::size_t taken = std::min(found.positions.size(), static_cast<std::size_t>(item.components));
        found.positions.resize(taken);
        found.shifts.resize(taken);
        q.supports = std::move(found.positions);
        q.shifts = std::move(found.shifts);
        // Scales the file's shifts by the run's factor and stores the sum of squares after
        // scaling. With factor 2, shifts 0.5 and 1 become 1 and 2, and the sum is 5.
        for (std::vector<double>& shifts : q.shifts) {
            double sum = 0.0;
            for (double& t : shifts) {
                t = t * item.shift;
                sum += t * t;
            }
            q.squared_norms.push_back(sum);
        }
    } else {
        low_weight_codewords found = minimum_weight_codewords(N, index_g, static_cast<std::size_t>(item.components));
        q.weight = found.weight;
        q.count = found.count;
        q.supports = std::move(found.supports);
    }
    if (!interleaver.empty()) {
        // Code bit c is sent at the channel position i with interleaver[i] = c.
        std::vector<int> sent_at(interleaver.size());
        // Inverts the interleaver, which must be a permutation of 0 to its size minus 1. For {2,
        // 0, 1} this gives {1, 2, 0}: code bit 2 is sent at channel position 0.
        for (std::size_t i = 0; i < interleaver.size(); ++i) sent_at[static_cast<std::size_t>(interleaver[i])] = static_cast<int>(i);
        for (std::size_t j = 0; j < q.supports.size(); ++j) {
            std::vector<int>& support = q.supports[j];
            for (int& c : support) c = sent_at[static_cast<std::size_t>(c)];
            // A codeword's support is kept sorted; a failure point keeps the file's order, its shifts with it.
            if (q.shifts.empty()) std::sort(support.begin(), support.end());
        }
    }
    return q;
}

int choose_component(const importance_proposal& q, int frame, int point) {
    const std::uint64_t h = block_hash(q.seed, block_stream::importance, static_cast<std::uint64_t>(frame),
                                       static_cast<std::uint32_t>(point));
    const double u = static_cast<double>(h >> 11) * 0x1p-53;  // uniform on [0, 1), 53 bits
    // A nominal share of 1 gives -1 for every frame because u stays below 1; a share of 0 picks a
    // component whenever there is one.
    if (q.supports.empty() || u < q.nominal_share) return -1;
    // Uniform among the components up to a bias below M / 2^64.
    return static_cast<int>(splitmix64(h) % static_cast<std::uint64_t>(q.supports.size()));
}

// The vector z changes meaning on the way: scaled channel noise, then shifted noise, then noise
// towards the flip in units of sigma. The spans noise and llr_ch need at least sent.size()
// entries.
double shifted_bpsk_llrs(const importance_proposal& q, int component, std::span<const int> sent,
                         std::span<const double> noise, double level, std::span<double> llr_ch,
                         importance_scratch& scratch) {
    std::vector<double>& z = scratch.z;
    z.resize(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) z[i] = noise[i] * level;  // the noise the channel adds
    if (component >= 0 && q.shifts.empty()) {
        for (const int i : q.supports[static_cast<std::size_t>(component)]) {
            const auto k = static_cast<std::size_t>(i);
            const double x = 1 - 2 * sent[k];
            // Moves the symbol towards the opposite sign. For bit 0 (x = 1), shift 1 and zero
            // noise, z becomes -1 and the received value is 0, on the decision boundary.
            z[k] = z[k] - x * q.shift;
        }
    } else if (component >= 0) {
        const std::vector<int>& support = q.supports[static_cast<std::size_t>(component)];
        const std::vector<double>& shifts = q.shifts[static_cast<std::size_t>(component)];
        for (std::size_t m = 0; m < support.size(); ++m) {
            const auto k = static_cast<std::size_t>(support[m]);
            const double x = 1 - 2 * sent[k];
            z[k] = z[k] - x * shifts[m];
        }
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const double modulated = 1 - 2 * sent[i];
        const double received = z[i] + modulated;
        llr_ch[i] = (received + received) / (level * level);
        // Overwrites z, so it must follow the use of z[i] in received. Continuing the example at
        // level 0.5, z = -1 becomes 2, which is shift / sigma.
        z[i] = -modulated * z[i] / level;  // towards the flip, in units of sigma
    }
    // The component drawn is not passed on: the ratio is taken against the whole mixture,
    // whichever component produced the noise.
    return log_likelihood_ratio(q, z, level, scratch.terms);
}

double log_likelihood_ratio(const importance_proposal& q, std::span<const double> z, double level,
                            std::vector<double>& terms) {
    const double alpha = q.nominal_share;
    const std::size_t M = q.supports.size();
    // Here the proposal is the nominal noise itself, so the weight is 1. These are also cases in
    // which choose_component returns -1.
    if (M == 0 || alpha >= 1.0) return 0.0;
    const double s = q.shift / level;
    // Used for codeword components only; make_proposal leaves weight at 0 for failure points.
    const double d = static_cast<double>(q.weight);
    const double log_component = std::log((1.0 - alpha) / static_cast<double>(M));
    // The terms of the mixture, log alpha first, then the components in order.
    const double neg_inf = -std::numeric_limits<double>::infinity();
    const double log_alpha = alpha > 0.0 ? std::log(alpha) : neg_inf;
    double top = log_alpha;
    terms.resize(M);
    if (!q.shifts.empty()) {
        for (std::size_t j = 0; j < M; ++j) {
            const std::vector<int>& support = q.supports[j];
            const std::vector<double>& shifts = q.shifts[j];
            double sum = 0.0;
            for (std::size_t m = 0; m < support.size(); ++m)
                sum += shifts[m] / level * z[static_cast<std::size_t>(support[m])];
            // The stored squares do not include the level, so one proposal serves every level; the
            // division by sigma squared happens here.
            terms[j] = log_component + (sum - q.squared_norms[j] / (2.0 * level * level));
            top = std::max(top, terms[j]);
        }
    } else {
        for (std::size_t j = 0; j < M; ++j) {
            double sum = 0.0;
            for (const int i : q.supports[j]) sum += z[static_cast<std::size_t>(i)];
            // With s = 2, d = 3 and z = 2 on each support position, the exponent is 2 * 6 - 3 * 4
            // / 2 = 6. With one component and alpha 0.5 the function returns about -5.31, a weight
            // near 0.005.
            terms[j] = log_component + (s * sum - d * s * s / 2.0);
            top = std::max(top, terms[j]);
        }
    }
    // Subtracting top makes the largest exponential 1, so large exponents do not overflow and the
    // logarithm below does not get 0.
    double total = alpha > 0.0 ? std::exp(log_alpha - top) : 0.0;
    for (const double t : terms) total += std::exp(t - top);
    return -(top + std::log(total));
}

}  // namespace vardek
