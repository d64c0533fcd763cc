#include "results/machine_readable.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "common/files.hpp"
#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "results/interval.hpp"
#include "results/weighted.hpp"

namespace vardek {
namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }
long long wide(std::int64_t v) { return static_cast<long long>(v); }

}  // namespace

std::string csv_real(double v) {
    if (std::isnan(v)) return "nan";
    return strprintf("%.17g", v);
}

// JSON has no token for a non-finite number: not-a-number (no data, or a
// parameter given as "nan") is null, and an infinity (a parameter given as "inf"
// or too large for its type) the string "inf" or "-inf", so that its sign stays
// readable and the file still parses as strict JSON.
std::string json_real(double v) {
    if (std::isnan(v)) return "null";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    return strprintf("%.17g", v);
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (shortest form, no
// surrogate, at most U+10FFFF), or 0 where the byte there starts none.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
    const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return len;
}

}  // namespace

// Well-formed UTF-8 is copied; a byte that is not part of it (an oname in
// another encoding, say) is written as the character of the same value,
// \u00XX, so that the byte can still be read off the file.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto u = static_cast<unsigned char>(s[i]);
        const std::size_t len = utf8_sequence(s, i);
        if (len == 0) {
            out += strprintf("\\u%04x", u);
            ++i;
        } else if (len > 1) {
            out.append(s, i, len);
            i += len;
        } else {
            if (u == '"' || u == '\\') {
                out += '\\';
                out += s[i];
            } else if (u < 0x20) {
                out += strprintf("\\u%04x", u);
            } else {
                out += s[i];
            }
            ++i;
        }
    }
    return out + "\"";
}

namespace {

double rate(std::int64_t count, std::int64_t trials) {
    return trials > 0 ? static_cast<double>(count) / static_cast<double>(trials)
                      : std::numeric_limits<double>::quiet_NaN();
}

constexpr const char* columns[] = {
    "ebn0_db",           "esn0_db",          "iteration",         "frames",
    "bit_errors",        "frame_errors",     "ber",               "ber_low",
    "ber_high",          "fer",              "fer_low",           "fer_high",
    "mean_iterations",   "retired_at_frame", "delivered_bit_errors", "delivered_frame_errors",
    "delivered_ber",     "delivered_ber_low", "delivered_ber_high", "delivered_fer",
    "delivered_fer_low", "delivered_fer_high", "wrong_stops_frozen", "wrong_stops_gmatrix",
    "wrong_stops_fber",  "wrong_stops_crc",
};

// One row's values in the order of `columns`: counts exact, the rest reals.
struct row_value {
    bool count;
    std::int64_t n;
    double x;
};

// The BER bounds count frames as the trials where the per-frame sums of squares
// are known, and bits (today's bound, too narrow for errors that come in
// frames) for a run resumed from a checkpoint without them.
bool frame_level_bounds(const counters_t& c) { return c.square_sums_known(); }

std::vector<row_value> row_values(const params_t& p, const counters_t& c, std::span<const int> itReach, int point,
                                  int iteration, interval_cache& bounds) {
    const auto real_v = [](double x) { return row_value{false, 0, x}; };
    const auto count_v = [](std::int64_t n) { return row_value{true, n, 0.0}; };
    const std::int64_t frames = c.tot_frames[at(point)];
    const std::int64_t bits = frames * p.K;
    const std::int64_t bit_err = c.bit_err[at(iteration - 1)][at(point)];
    const std::int64_t frame_err = c.frame_err[at(iteration - 1)][at(point)];
    const delivered_t d = c.delivered.size() > at(point) ? c.delivered[at(point)] : delivered_t{};
    const interval fer = bounds.get(frame_err, frames);
    const interval dfer = bounds.get(d.frame_err, frames);
    interval ber;
    interval dber;
    if (frame_level_bounds(c)) {
        ber = bounds.get_frame_level(frames, p.K, bit_err, c.bit_err_sq[at(iteration - 1)][at(point)], frame_err);
        dber = bounds.get_frame_level(frames, p.K, d.bit_err, c.delivered_bit_err_sq[at(point)], d.frame_err);
    } else {
        ber = bounds.get(bit_err, bits);
        dber = bounds.get(d.bit_err, bits);
    }
    std::vector<row_value> v = {
        real_v(point_ebn0(p.ebn0_min, p.ebn0_step, point)),
        real_v(point_esn0(p, point)),
        count_v(iteration),
        count_v(frames),
        count_v(bit_err),
        count_v(frame_err),
        real_v(rate(bit_err, bits)),
        real_v(ber.low),
        real_v(ber.high),
        real_v(rate(frame_err, frames)),
        real_v(fer.low),
        real_v(fer.high),
        real_v(rate(c.avg_iter[at(point)], frames)),
        count_v(itReach[at(point)]),
        count_v(d.bit_err),
        count_v(d.frame_err),
        real_v(rate(d.bit_err, bits)),
        real_v(dber.low),
        real_v(dber.high),
        real_v(rate(d.frame_err, frames)),
        real_v(dfer.low),
        real_v(dfer.high),
    };
    for (const std::int64_t w : d.wrong_stops) v.push_back(count_v(w));
    return v;
}

// The columns of an importance-sampled run, after every other column: the
// weighted estimates of the row's iteration, then of the delivered word, then
// the weights' own figures.
constexpr const char* weighted_columns[] = {
    "weighted_fer",           "weighted_fer_se",           "weighted_fer_low",           "weighted_fer_high",
    "weighted_ber",           "weighted_ber_se",           "weighted_ber_low",           "weighted_ber_high",
    "weighted_error_ess",     "weighted_max_share",        "weighted_trust",
    "delivered_weighted_fer", "delivered_weighted_fer_se", "delivered_weighted_fer_low", "delivered_weighted_fer_high",
    "delivered_weighted_ber", "delivered_weighted_ber_se", "delivered_weighted_ber_low", "delivered_weighted_ber_high",
    "delivered_weighted_error_ess", "delivered_weighted_max_share", "delivered_weighted_trust",
    "weight_mean",            "weight_ess",
};

// One weighted cell: a real, or a word (the trust flags).
struct weighted_cell {
    double x = 0.0;
    const char* word = nullptr;
};

std::vector<weighted_cell> weighted_cells(const params_t& p, const counters_t& c, int point, int iteration) {
    const weighted_point& w = c.weighted[at(point)];
    const std::int64_t frames = c.tot_frames[at(point)];
    std::vector<weighted_cell> cells;
    const auto add_pair = [&](const weighted_sum& fer_terms, const weighted_sum& ber_terms) {
        const double share = p.importance ? p.importance->nominal_share : 1.0;
        const weighted_estimate fer = estimate_weighted(fer_terms, frames, 1.0, share);
        const weighted_estimate ber = estimate_weighted(ber_terms, frames, static_cast<double>(p.K), share);
        for (const double x : {fer.rate, fer.std_error, fer.low, fer.high, ber.rate, ber.std_error, ber.low, ber.high,
                               fer.effective_errors, fer.largest_share})
            cells.push_back({x, nullptr});
        cells.push_back({0.0, frames > 0 ? weighted_trust(fer, fer_terms) : "no_frames"});
    };
    add_pair(w.frame_err[at(iteration - 1)], w.bit_err[at(iteration - 1)]);
    add_pair(w.delivered_frame_err, w.delivered_bit_err);
    cells.push_back({frames > 0 ? w.weight.sum / static_cast<double>(frames) : std::numeric_limits<double>::quiet_NaN(),
                     nullptr});
    cells.push_back({effective_frames(w.weight), nullptr});
    return cells;
}

std::string cell_text(const row_value& v, bool json) {
    if (v.count) return std::to_string(wide(v.n));
    return json ? json_real(v.x) : csv_real(v.x);
}

}  // namespace

void store_atomically(const std::string& name, const std::string& text, const char* function) {
    replacement_file next(name);
    if (next.get() == nullptr)
        fail(status_open, strprintf("Error in %s: cannot open %s in w\n", function, name.c_str()));
    const bool written = std::fwrite(text.data(), 1, text.size(), next.get()) == text.size();
    if (!written || !next.commit()) write_failure(function, name);
}

namespace {

// Every input of the parameter file, in the file's order, and only the settings
// the build has (the floating-point build has no R init, stopping rule or genie
// switch): visit(key, value, identifies) with text, a whole number (long long),
// a real (double) or a switch (bool). `identifies`: part of the run identifier,
// which leaves out what does not decide the results (the output prefix, the
// check period, the starting frame) and, in the one-stream layout, the seeds,
// which a checkpoint holds as the generators' running states; there the seeds
// the run started from identify it instead: a resumed run keeps its identifier.
template <class Visit>
void each_input(const params_t& p, bool float_build, Visit&& visit) {
    const auto whole = [](auto v) { return static_cast<long long>(v); };
    const bool seeds_kept = p.frame_block > 0;  // a block layout's checkpoint keeps the run's seeds
    visit("oname", p.oname, false);
    visit("time_check", whole(p.time_check), false);
    visit("K", whole(p.K), true);
    visit("N", whole(p.N), true);
    visit("bhatta_eps", static_cast<double>(p.bhatta_eps), true);
    visit("min_iter", whole(p.min_iter), true);
    visit("max_iter", whole(p.max_iter), true);
    visit("max_frame", whole(p.max_frame), true);
    visit("max_err", whole(p.max_err), true);
    visit("ebn0_min", static_cast<double>(p.ebn0_min), true);
    visit("ebn0_step", static_cast<double>(p.ebn0_step), true);
    visit("max_point", whole(p.max_point), true);
    visit("lfsr_seed", whole(p.lfsr_seed), seeds_kept);
    visit("lfsr_sel", whole(p.lfsr_sel), true);
    visit("unif_seed", whole(p.unif_seed), seeds_kept);
    visit("unif_sel", whole(p.unif_sel), true);
    visit("frac_bits", whole(p.frac_bits), true);
    visit("min_val_int", whole(p.min_val_int), true);
    visit("max_val_int", whole(p.max_val_int), true);
    visit("min_val_ext", whole(p.min_val_ext), true);
    visit("max_val_ext", whole(p.max_val_ext), true);
    if (!float_build) visit("R_init", whole(p.R_init), true);
    visit("sfact_left", static_cast<double>(p.sfact_left), true);
    visit("sfact_right", static_cast<double>(p.sfact_right), true);
    visit("f_num", whole(p.f_num), false);
    visit("decoding_type_number", whole(p.decoding_type_number), true);
    visit("QAM_modulation_number", whole(p.QAM_modulation_number), true);
    visit("BICM_enable", whole(p.BICM_enable), true);
    if (!float_build) {
        visit("stopping", whole(p.stopping), true);
        visit("genie_crc", p.genie_crc, true);
    }
    visit("frame_block", whole(p.frame_block), true);
    // BICM in one stream: where the interleaver was drawn from (the same for a run and its resumes).
    if (p.interleaver_seed) visit("interleaver_seed", whole(*p.interleaver_seed), false);
    if (p.importance) {
        visit("importance_nominal_share", p.importance->nominal_share, true);
        visit("importance_shift", p.importance->shift, true);
        visit("importance_components", whole(p.importance->components), true);
        visit("importance_seed", whole(p.importance->seed), true);
        if (!p.importance->points_file.empty()) {
            visit("importance_points_file", p.importance->points_file, false);
            if (p.importance->points_crc)
                visit("importance_points_crc32", strprintf("%08x", *p.importance->points_crc), true);
        }
    }
    // One stream: the seeds the run started from, which its checkpoints keep (unknown after an older one).
    if (!seeds_kept && p.run_seeds) {
        visit("run_lfsr_seed", whole(p.run_seeds->first), true);
        visit("run_unif_seed", whole(p.run_seeds->second), true);
    }
}

// The inputs as a JSON object.
std::string parameters_json(const params_t& p, bool float_build) {
    std::string s = "{";
    each_input(p, float_build, [&s](const char* key, const auto& value, bool) {
        using V = std::decay_t<decltype(value)>;
        if (s.size() > 1) s += ", ";
        s += json_string(key) + ": ";
        if constexpr (std::is_same_v<V, std::string>) s += json_string(value);
        else if constexpr (std::is_same_v<V, double>) s += json_real(value);
        else if constexpr (std::is_same_v<V, bool>) s += value ? "true" : "false";
        else s += std::to_string(value);
    });
    return s + "}";
}

}  // namespace

std::string run_id_text(const params_t& p, const run_identity& id) {
    std::string s;
    const auto add = [&s](const char* key, const std::string& value) { s += std::string(key) + "=" + value + "\n"; };
    each_input(p, id.float_messages, [&add](const char* key, const auto& value, bool identifies) {
        using V = std::decay_t<decltype(value)>;
        if (!identifies) return;
        if constexpr (std::is_same_v<V, double>) add(key, csv_real(value));
        else if constexpr (std::is_same_v<V, bool>) add(key, value ? "1" : "0");
        else if constexpr (!std::is_same_v<V, std::string>) add(key, std::to_string(value));
    });
    add("version", VARDEK_VERSION);
    add("build", id.build);
    if (!id.switches.empty()) add("switches", id.switches);
    return s;
}

std::string run_id(const params_t& p, const run_identity& id) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a, 64 bits
    for (const char ch : run_id_text(p, id)) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ULL;
    }
    return strprintf("%016llx", static_cast<unsigned long long>(hash));
}

double point_esn0(const params_t& p, int point) {
    const double ebn0 = point_ebn0(p.ebn0_min, p.ebn0_step, point);
    const int M = p.QAM_modulation_number;
    if (M == 16 || M == 64 || M == 256) return ebn0 + 10.0 * std::log10(std::log2(static_cast<double>(M)));
    return ebn0 + 10.0 * std::log10(static_cast<double>(p.K) / p.N);
}

void store_machine_readable(const params_t& p, const counters_t& c, std::span<const int> itReach, int max_point_comp,
                            const run_identity& id, interval_cache* cache) {
    interval_cache own;
    interval_cache& bounds = cache != nullptr ? *cache : own;
    bounds.next_store();
    const std::string identifier = run_id(p, id);
    std::string csv;
    for (const char* col : columns) csv += std::string(csv.empty() ? "" : ",") + col;
    csv += ",run_id,ber_interval_method,stopped_at_iteration,ran_to_max_iter";
    const bool weighted = !c.weighted.empty();
    if (weighted)
        for (const char* col : weighted_columns) csv += std::string(",") + col;
    csv += "\n";
    const std::string method = frame_level_bounds(c) ? "frame" : "bit";
    std::string rows;
    for (int point = 0; point <= max_point_comp; ++point) {
        for (int t = 1; t <= p.max_iter; ++t) {
            // The bounds are computed once for both files.
            const std::vector<row_value> values = row_values(p, c, itReach, point, t, bounds);
            rows += rows.empty() ? "\n    {" : ",\n    {";
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i != 0) {
                    csv += ',';
                    rows += ", ";
                }
                csv += cell_text(values[i], false);
                rows += json_string(columns[i]);
                rows += ": ";
                rows += cell_text(values[i], true);
            }
            csv += "," + identifier + "," + method;
            // Where each decoding ended: unknown (an empty cell, null) after a
            // checkpoint that did not carry it.
            const bool known = c.stop_iterations_known();
            const auto stop_cell = [&](const char* name, std::int64_t n) {
                const std::string text = known ? std::to_string(wide(n)) : std::string();
                csv += "," + text;
                rows += ", " + json_string(name) + ": " + (known ? text : std::string("null"));
            };
            stop_cell("stopped_at_iteration", known ? c.stopped_at_iteration[at(t - 1)][at(point)] : 0);
            stop_cell("ran_to_max_iter", known ? c.ran_to_max_iter[at(point)] : 0);
            if (weighted) {
                const std::vector<weighted_cell> cells = weighted_cells(p, c, point, t);
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    const weighted_cell& w = cells[i];
                    csv += ',';
                    csv += w.word != nullptr ? std::string(w.word) : csv_real(w.x);
                    rows += ", ";
                    rows += json_string(weighted_columns[i]);
                    rows += ": ";
                    rows += w.word != nullptr ? json_string(w.word) : json_real(w.x);
                }
            }
            csv += "\n";
            rows += "}";
        }
    }
    const std::string base = strprintf("%sresults_K%d", p.oname.c_str(), p.K);
    const std::string json = "{\n  \"program\": \"vardek\",\n  \"version\": " + json_string(VARDEK_VERSION) +
                             ",\n  \"build\": " + json_string(id.build) + ",\n  \"run_id\": " + json_string(identifier) +
                             ",\n  \"decoding_type\": " +
                             std::to_string(p.decoding_type_number) + ",\n  \"parameters\": " + parameters_json(p, id.float_messages) +
                             ",\n  \"ber_interval_method\": " + json_string(method) +
                             ",\n  \"rows\": [" + rows + "\n  ]\n}\n";
    store_atomically(base + ".csv", csv);
    store_atomically(base + ".json", json);
}

}  // namespace vardek
