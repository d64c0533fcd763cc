#include "driver/params.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <optional>
#include <string_view>

#include "common/build_config.hpp"
#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "decoders/registry.hpp"

namespace vardek {
namespace {

constexpr const char* caller = "get_params";
// The most minimum-weight codewords an importance-sampled run mixes.
constexpr long long max_importance_components = 1 << 20;

// Integers are converted through 64 bits and truncated to 32, as the formatted
// input of the C library does for the program's own files.
int to_int(long long v) { return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))); }
std::uint32_t to_u32(long long v) { return static_cast<std::uint32_t>(v); }

// Where the reader is in the file, kept so that a failed read can say which
// line it was on and which earlier value line shifted the reading.
struct reader {
    std::FILE* fp = nullptr;
    const char* pair = "";  // the value being read (its name in the messages)
    long comment_at = -1;   // where the comment line of that value began
    long value_at = -1;     // where the reading of the value began
    long blank_at = -1;     // an empty line skipped after the last value read, or -1
    // The first value line with text after its value: that text was read as the
    // next comment line, and every later line one pair early.
    struct leftover {
        const char* pair;
        long comment_at;
        long value_at;
        long rest_at;
    };
    std::optional<leftover> shift;
    bool fresh_checkpoint = false;  // a resume block was read through at starting frame 1
};

// The white space after a value (the trailing "\n" of the value formats: every
// space and line end), noting text left on the value's own line and an empty
// line skipped before the next comment line.
void skip_after_value(reader& r) {
    std::FILE* fp = r.fp;
    int newlines = 0;
    r.blank_at = -1;
    int c = std::fgetc(fp);
    while (c != EOF && std::isspace(c)) {
        if (c == '\n' && ++newlines == 1) r.blank_at = std::ftell(fp);
        c = std::fgetc(fp);
    }
    if (c != EOF) std::ungetc(c, fp);
    if (newlines < 2) r.blank_at = -1;
    if (c != EOF && newlines == 0 && !r.shift)
        r.shift = reader::leftover{r.pair, r.comment_at, r.value_at, std::ftell(fp)};
}

// "%s\n": skip white space, read one blank-free token of any length, skip white space.
int scan_token(reader& r, std::string& out) {
    std::FILE* fp = r.fp;
    r.pair = "oname";
    r.value_at = std::ftell(fp);
    int c = std::fgetc(fp);
    while (c != EOF && std::isspace(c)) c = std::fgetc(fp);
    if (c == EOF) return EOF;
    out.clear();
    try {
        while (c != EOF && !std::isspace(c)) {
            if (out.size() == max_line_length) alloc_failure(caller, "oname");
            out.push_back(static_cast<char>(c));
            c = std::fgetc(fp);
        }
    } catch (const std::bad_alloc&) {
        out = std::string();
        alloc_failure(caller, "oname");
    }
    if (c != EOF) std::ungetc(c, fp);
    skip_after_value(r);
    return 1;
}

void comment(reader& r, const char* label) {
    r.pair = label;
    r.comment_at = std::ftell(r.fp);
    myfgets(r.fp, caller, label);
}

// One value line: the format's conversions, then (when all converted) the
// white space after them, as the format followed by "\n" reads it.
__attribute__((format(scanf, 4, 5))) int scan_value(reader& r, const char* label, int count, const char* format, ...) {
    r.pair = label;
    r.value_at = std::ftell(r.fp);
    std::va_list args;
    va_start(args, format);
    const int got = std::vfscanf(r.fp, format, args);
    va_end(args);
    if (got == count) skip_after_value(r);
    return got;
}

int read_int(reader& r, const char* label) {
    long long v = 0;
    tmp_check(scan_value(r, label, 1, "%lld", &v), 1, label);
    return to_int(v);
}

void read_int_pair(reader& r, const char* format, int& a, int& b, const char* label) {
    long long va = 0;
    long long vb = 0;
    const int got = scan_value(r, label, 2, format, &va, &vb);
    if (got >= 1) a = to_int(va);
    if (got >= 2) b = to_int(vb);
    tmp_check(got, 2, label);
}

void read_seed(reader& r, std::uint32_t& seed, std::uint32_t& sel, const char* label) {
    long long vs = 0;
    long long vl = 0;
    const int got = scan_value(r, label, 2, "%lld, %lld", &vs, &vl);
    tmp_check(got, 2, label);
    seed = to_u32(vs);
    sel = to_u32(vl);
}

// A line of the file as the context line shows it: at most 60 characters,
// control characters and quotes escaped.
constexpr std::size_t shown_length = 60;

void append_shown(std::string& out, int c) {
    if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
        out += c == '\t' ? "\\t" : c == '\r' ? "\\r" : strprintf("\\x%02x", c);
    } else {
        out.push_back(static_cast<char>(c));
    }
}

std::string shown(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < shown_length; ++i)
        append_shown(out, static_cast<unsigned char>(text[i]));
    if (text.size() > shown_length) out += "...";
    return out;
}

// A position of the file: its line number (from 1) and the text from there to the end of the line.
struct place {
    long line = 0;
    bool at_end = false;  // nothing left from there on
    std::string text;     // as shown
};

std::optional<place> locate(std::FILE* fp, long pos) {
    if (pos < 0 || std::fseek(fp, 0, SEEK_SET) != 0) return std::nullopt;
    place p;
    p.line = 1;
    int last = '\n';
    for (long i = 0; i < pos; ++i) {
        const int c = std::fgetc(fp);
        if (c == EOF) break;
        if (c == '\n') ++p.line;
        last = c;
    }
    std::string raw;
    int c = std::fgetc(fp);
    while (c != EOF && c != '\n' && raw.size() <= shown_length) {
        raw.push_back(static_cast<char>(c));
        c = std::fgetc(fp);
    }
    if (raw.empty() && c == EOF) {
        p.at_end = true;
        if (last == '\n') --p.line;  // the file ends after that line
    }
    p.text = shown(raw);
    return p;
}

// The line that follows a failed read's message: the file, the line, the value
// being read with its comment line, and the text found; or the earlier line
// that shifted the reading.
std::string failure_context(reader& r, std::string_view file_name, int status) {
    const long fail_at = std::ftell(r.fp);
    const std::string file = shown(file_name);
    const auto failed = locate(r.fp, fail_at);
    if (!failed) return {};
    const auto comment_of = [&](long at) {
        const auto c = locate(r.fp, at);
        return c ? strprintf("comment on line %ld: \"%s\"", c->line, c->text.c_str()) : std::string("comment");
    };
    const std::string in = strprintf("In %s, ", file.c_str());
    const std::string after_last =
        failed->line > 0 ? strprintf("after its last line (line %ld)", failed->line) : std::string("which is empty");
    if (r.shift) {
        const auto value = locate(r.fp, r.shift->value_at);
        const auto rest = locate(r.fp, r.shift->rest_at);
        if (value && rest)
            return in + strprintf(
                            "line %ld (value of %s, %s): \"%s\" holds text after its value (\"%s\"), which shifted "
                            "the reading of every later line; the reading failed at line %ld.\n",
                            value->line, r.shift->pair, comment_of(r.shift->comment_at).c_str(), value->text.c_str(),
                            rest->text.c_str(), failed->line);
    }
    if (status == status_missing_line)
        return in + strprintf("%s: no line is left for the %s.\n", after_last.c_str(), r.pair);
    if (r.blank_at >= 0 && r.comment_at > r.blank_at) {
        const auto blank = locate(r.fp, r.blank_at);
        const auto taken = locate(r.fp, r.comment_at);
        // Only where the line taken as the comment reads like a value line: an
        // extra empty line between whole pairs shifts nothing.
        const auto value_like = [](const std::string& t) {
            return !t.empty() &&
                   (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+' || t[0] == '.');
        };
        if (blank && taken && value_like(taken->text))
            return in + strprintf(
                            "line %ld is empty and was skipped, so line %ld (\"%s\") was read as the comment of %s "
                            "and every later line one pair early; the reading failed at line %ld.\n",
                            blank->line, taken->line, taken->text.c_str(), r.pair, failed->line);
    }
    if (failed->at_end)
        return in + strprintf("%s: no value of %s follows its %s.\n", after_last.c_str(), r.pair,
                              comment_of(r.comment_at).c_str());
    // The value's own line from where its reading began, unless that skipped to a later line.
    const auto value = locate(r.fp, r.value_at);
    if (value && value->line < failed->line)
        return in + strprintf(
                        "line %ld (value of %s, %s): no value there; the reading went on to line %ld and found "
                        "\"%s\".\n",
                        value->line, r.pair, comment_of(r.comment_at).c_str(), failed->line, failed->text.c_str());
    const std::string& found = value ? value->text : failed->text;
    return in + strprintf("line %ld (value of %s, %s): found \"%s\".\n", failed->line, r.pair,
                          comment_of(r.comment_at).c_str(), found.c_str());
}

void allocate_square_sums(const params_t& p, counters_t& c) {
    c.bit_err_sq = myalloc<std::vector<square_sum>>(p.max_iter, caller, "bit_err_sq");
    for (auto& row : c.bit_err_sq) row = myalloc<square_sum>(p.max_point, caller, "bit_err_sq[i]");
    c.delivered_bit_err_sq = myalloc<square_sum>(p.max_point, caller, "delivered_bit_err_sq");
}

// One sum of squares of the checkpoint's item: white space, then decimal digits
// (no sign). False when no digit is there; a value too large for 128 bits is
// refused like any other that the counters beside it cannot give.
bool read_square_sum(std::FILE* fp, square_sum& out) {
    constexpr std::size_t most_digits = 39;  // 2^128 has 39 digits
    int ch = std::fgetc(fp);
    while (ch != EOF && std::isspace(ch)) ch = std::fgetc(fp);
    std::string digits;
    while (ch != EOF && std::isdigit(ch) && digits.size() <= most_digits) {
        digits.push_back(static_cast<char>(ch));
        ch = std::fgetc(fp);
    }
    if (ch != EOF) std::ungetc(ch, fp);
    if (digits.empty()) return false;
    const auto v = digits.size() <= most_digits ? parse_square_sum(digits) : std::nullopt;
    if (!v) param_error("bit-error squares", digits + (digits.size() > most_digits ? "..." : ""), "below 2^128");
    out = *v;
    return true;
}

// The per-point lines of the sums of squares: max_iter sums each followed by a
// comma, then the delivered word's. A line cut short ends the run like any
// short value line.
void read_square_sums(reader& r, const params_t& p, counters_t& c) {
    allocate_square_sums(p, c);
    const int per_line = p.max_iter + 1;
    for (int j = 0; j < p.max_point; ++j) {
        r.pair = "bit-error squares";
        r.value_at = std::ftell(r.fp);
        for (int i = 0; i < per_line; ++i) {
            const bool delivered = i == p.max_iter;
            square_sum& target = delivered ? c.delivered_bit_err_sq[static_cast<std::size_t>(j)]
                                           : c.bit_err_sq[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            if (!read_square_sum(r.fp, target)) tmp_check(i, per_line, "bit-error squares");
            if (!delivered && std::fgetc(r.fp) != ',') tmp_check(i + 1, per_line, "bit-error squares");
        }
        skip_after_value(r);
    }
}

void allocate_stop_iterations(const params_t& p, counters_t& c) {
    c.stopped_at_iteration = myalloc<std::vector<std::int64_t>>(p.max_iter, caller, "stopped_at_iteration");
    for (auto& row : c.stopped_at_iteration) row = myalloc<std::int64_t>(p.max_point, caller, "stopped_at_iteration[i]");
    c.ran_to_max_iter = myalloc<std::int64_t>(p.max_point, caller, "ran_to_max_iter");
}

void allocate_weighted_sums(const params_t& p, counters_t& c) {
    c.weighted = myalloc<weighted_point>(p.max_point, caller, "weighted");
    for (weighted_point& w : c.weighted) {
        w.frame_err = myalloc<weighted_sum>(p.max_iter, caller, "weighted");
        w.bit_err = myalloc<weighted_sum>(p.max_iter, caller, "weighted");
    }
}

void allocate_counters(const params_t& p, counters_t& c) {
    // The outer arrays go through the checked allocator too, so that an
    // impossible max_iter ends with status 3 instead of an uncaught exception.
    c.tot_frames = myalloc<std::int64_t>(p.max_point, caller, "tot_frames");
    c.frame_err = myalloc<std::vector<std::int64_t>>(p.max_iter, caller, "frame_err");
    for (auto& row : c.frame_err) row = myalloc<std::int64_t>(p.max_point, caller, "frame_err[i]");
    c.bit_err = myalloc<std::vector<std::int64_t>>(p.max_iter, caller, "bit_err");
    for (auto& row : c.bit_err) row = myalloc<std::int64_t>(p.max_point, caller, "bit_err[i]");
    c.avg_iter = myalloc<std::int64_t>(p.max_point, caller, "avg_iter");
    c.delivered = myalloc<delivered_t>(p.max_point, caller, "delivered");
    c.iteration_reached = myalloc<int>(p.max_point, caller, "iteration_reached");
    allocate_square_sums(p, c);
    allocate_stop_iterations(p, c);
}

// One line of per-iteration counts, each followed by a comma. A line cut short
// ends the run like any short value line: a damaged checkpoint must not resume
// with counters taken as 0.
void read_counter_line(std::FILE* fp, std::vector<std::vector<std::int64_t>>& table, int j, int max_iter,
                       const char* label) {
    for (int i = 0; i < max_iter; ++i) {
        long long v = 0;
        const int got = std::fscanf(fp, "%lld,", &v);
        if (got != 1) tmp_check(i == 0 ? got : i, max_iter, label);
        table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
    }
}

void read_counter_value(reader& r, std::int64_t& target, const char* label) {
    long long v = 0;
    tmp_check(scan_value(r, label, 1, "%lld", &v), 1, label);
    target = v;
}

void read_counter_block(reader& r, const params_t& p, counters_t& c) {
    for (int j = 0; j < p.max_point; ++j) {
        read_counter_value(r, c.tot_frames[static_cast<std::size_t>(j)], "tot_frames");
        r.pair = "bit_err";
        r.value_at = std::ftell(r.fp);
        read_counter_line(r.fp, c.bit_err, j, p.max_iter, "bit_err");
        r.pair = "frame_err";
        r.value_at = std::ftell(r.fp);
        read_counter_line(r.fp, c.frame_err, j, p.max_iter, "frame_err");
        read_counter_value(r, c.avg_iter[static_cast<std::size_t>(j)], "avg_iter");
    }
}

// The per-point lines of the stop iterations: max_iter counts each followed by
// a comma, then the count of decodings that ran max_iter iterations. A line cut
// short ends the run like any short value line.
void read_stop_iterations(reader& r, const params_t& p, counters_t& c) {
    allocate_stop_iterations(p, c);
    const int per_line = p.max_iter + 1;
    for (int j = 0; j < p.max_point; ++j) {
        const auto at = static_cast<std::size_t>(j);
        r.pair = "stop iterations";
        r.value_at = std::ftell(r.fp);
        for (int i = 0; i < per_line; ++i) {
            long long v = 0;
            if (std::fscanf(r.fp, "%lld", &v) != 1) tmp_check(i, per_line, "stop iterations");
            if (i == p.max_iter) {
                c.ran_to_max_iter[at] = v;
            } else {
                c.stopped_at_iteration[static_cast<std::size_t>(i)][at] = v;
                if (std::fgetc(r.fp) != ',') tmp_check(i + 1, per_line, "stop iterations");
            }
        }
        skip_after_value(r);
    }
}

// "nominal share, shift, components[, seed]": the seed of the component
// choices is the run's noise seed where the file leaves it out (a fresh start).
void read_importance_item(reader& r, params_t& p) {
    importance_item item;
    long long components = 0;
    long long seed = -1;
    const int got = scan_value(r, "importance sampling", 4, "%lf, %lf, %lld, %lld", &item.nominal_share, &item.shift,
                               &components, &seed);
    if (got == 3) skip_after_value(r);
    tmp_check(got < 3 ? got : 4, 4, "importance sampling");
    if (!(item.nominal_share >= 0.0 && item.nominal_share <= 1.0))
        param_error("importance nominal share", strprintf("%g", item.nominal_share), "from 0 to 1");
    if (!(item.shift >= 0.0 && item.shift <= 100.0))
        param_error("importance shift", strprintf("%g", item.shift), "from 0 to 100 symbol amplitudes");
    if (components < 1 || components > max_importance_components)
        param_error("importance components", std::to_string(components), "from 1 to 1048576");
    item.components = static_cast<int>(components);
    if (got == 4 && (seed < 0 || seed > 4294967295LL))
        param_error("importance seed", std::to_string(seed), "from 0 to 4294967295");
    if (got == 4) item.seed = static_cast<std::uint32_t>(seed);
    else if (p.f_num > 1 && p.frame_block == 0 && !p.run_seeds)
        param_error("importance seed", "missing", "the seed of the component choices in a checkpoint");
    else item.seed = p.f_num > 1 && p.frame_block == 0 ? p.run_seeds->second : p.unif_seed;
    p.importance = item;
}

// One line per point: the weight sums, then per iteration the frame-error and
// bit-error sums, then those of the delivered word (each sum, sum of squares, largest term).
void read_weighted_sums(reader& r, const params_t& p, counters_t& c) {
    allocate_weighted_sums(p, c);
    const int per_line = 3 + 6 * (p.max_iter + 1);
    for (weighted_point& w : c.weighted) {
        std::vector<weighted_sum*> sums{&w.weight};
        for (int t = 0; t < p.max_iter; ++t) {
            sums.push_back(&w.frame_err[static_cast<std::size_t>(t)]);
            sums.push_back(&w.bit_err[static_cast<std::size_t>(t)]);
        }
        sums.push_back(&w.delivered_frame_err);
        sums.push_back(&w.delivered_bit_err);
        r.pair = "weighted sums";
        r.value_at = std::ftell(r.fp);
        int i = 0;
        for (weighted_sum* s : sums)
            for (double* v : {&s->sum, &s->sum_sq, &s->max}) {
                if (i != 0 && std::fgetc(r.fp) != ',') tmp_check(i, per_line, "weighted sums");
                if (std::fscanf(r.fp, "%lf", v) != 1) tmp_check(i, per_line, "weighted sums");
                ++i;
            }
        skip_after_value(r);
    }
}

void read_resume_block(reader& r, params_t& p, counters_t& c) {
    comment(r, "max_point_comp line comment");
    p.max_point_comp = read_int(r, "max_point_comp");
    comment(r, "min_point line comment");
    p.min_point = read_int(r, "min_point");
    comment(r, "counter status line comment");
    read_counter_block(r, p, c);
}

// The optional items after everything else of the file (after the resume block
// of a checkpoint), each recognised by the start of its comment line: the genie
// CRC switch, and what a checkpoint carries beyond the counters (the delivered
// words, the frames that retired the points, the stopping statistics, the
// per-frame sums of squared bit errors). Reading
// stops at the end of the file or at any other line, which is left alone as before.
void read_optional_items(reader& r, params_t& p, counters_t& c) {
    std::FILE* fp = r.fp;
    // The failure points item, in any place among the items: joined to the importance item at the end.
    std::string points_file;
    std::optional<std::uint32_t> points_crc;
    const auto attach_points = [&] {
        if (points_file.empty() && !points_crc) return;
        if (!p.importance)
            param_error("importance failure points", "without the importance sampling item", "with it only");
        if (points_file.empty()) param_error("importance failure points file", "missing", "with its CRC-32");
        p.importance->points_file = points_file;
        p.importance->points_crc = points_crc;
    };
    // A resume inside a block draws its earlier frames again: bounded by the block length.
    constexpr int max_frame_block = 1 << 20;
    for (;;) {
        int ch = std::fgetc(fp);
        while (ch != EOF && std::isspace(ch)) ch = std::fgetc(fp);
        if (ch == EOF) {
            attach_points();
            return;
        }
        std::ungetc(ch, fp);
        r.blank_at = -1;
        r.comment_at = std::ftell(fp);
        const std::string line = myfgets(fp, caller, "optional item");
        if (line.rfind("Genie CRC check", 0) == 0) {
            const int on = read_int(r, "genie CRC check");
            if (on != 0 && on != 1) param_error("genie CRC check", std::to_string(on), "0 or 1");
            p.genie_crc = on == 1;
        } else if (line.rfind("Delivered words", 0) == 0) {
            for (delivered_t& d : c.delivered) {
                long long v[2 + wrong_stop_kinds] = {};
                const int got = scan_value(r, "delivered words", 2 + wrong_stop_kinds, "%lld,%lld,%lld,%lld,%lld,%lld",
                                           &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
                tmp_check(got, 2 + wrong_stop_kinds, "delivered words");
                d.bit_err = v[0];
                d.frame_err = v[1];
                for (int k = 0; k < wrong_stop_kinds; ++k) d.wrong_stops[k] = v[2 + k];
            }
        } else if (line.rfind("Iteration reached", 0) == 0) {
            for (int& frame : c.iteration_reached) frame = read_int(r, "iteration reached");
        } else if (line.rfind("Stopping statistics", 0) == 0) {
            stopping_stats& s = c.stopping.emplace();
            long long v[5] = {};
            const int got = scan_value(r, "stopping statistics", 8, "%lld,%lld,%lld,%lld,%f,%f,%f,%lld", &v[0], &v[1],
                                       &v[2], &v[3], &s.G_stat_per, &s.FBER_stat_per, &s.crc_stat_per, &v[4]);
            tmp_check(got, 8, "stopping statistics");
            s.G_stat = v[0];
            s.FBER_stat = v[1];
            s.crc_stat = v[2];
            s.tot_stop_frame = v[3];
            s.crc_case = to_int(v[4]);
        } else if (line.rfind("Bit-error squares", 0) == 0) {
            read_square_sums(r, p, c);
        } else if (line.rfind("Stop iterations", 0) == 0) {
            read_stop_iterations(r, p, c);
        } else if (p.f_num <= 1 && line.rfind("Maximum point computed", 0) == 0) {
            // The resume block of a checkpoint whose run decoded no frame (its
            // starting frame is 1): a fresh start, whose counters are not
            // restored, but read through so that the items after it are.
            params_t block = p;
            counters_t discarded;
            allocate_counters(p, discarded);
            block.max_point_comp = read_int(r, "max_point_comp");
            comment(r, "min_point line comment");
            block.min_point = read_int(r, "min_point");
            comment(r, "counter status line comment");
            read_counter_block(r, block, discarded);
            r.fresh_checkpoint = true;
        } else if (line.rfind("Interleaver seed", 0) == 0) {
            long long v = 0;
            tmp_check(scan_value(r, "interleaver seed", 1, "%lld", &v), 1, "interleaver seed");
            if (v < 0 || v > 4294967295LL) param_error("interleaver seed", std::to_string(v), "from 0 to 4294967295");
            p.interleaver_seed = static_cast<std::uint32_t>(v);
        } else if (line.rfind("Run seeds", 0) == 0) {
            long long v[2] = {};
            tmp_check(scan_value(r, "run seeds", 2, "%lld, %lld", &v[0], &v[1]), 2, "run seeds");
            for (const long long seed : v)
                if (seed < 0 || seed > 4294967295LL) param_error("run seeds", std::to_string(seed), "from 0 to 4294967295");
            p.run_seeds = std::pair{static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1])};
        } else if (line.rfind("Importance sampling", 0) == 0) {
            read_importance_item(r, p);
        } else if (line.rfind("Importance failure points CRC-32", 0) == 0) {
            const std::string value = myfgets(fp, caller, "importance failure points CRC-32");
            unsigned int crc = 0;
            char end = 0;
            if (std::sscanf(value.c_str(), "%8x%c", &crc, &end) < 1)
                param_error("importance failure points CRC-32", value, "eight hexadecimal digits");
            points_crc = crc;
        } else if (line.rfind("Importance failure points", 0) == 0) {
            std::string file = myfgets(fp, caller, "importance failure points file");
            while (!file.empty() && std::isspace(static_cast<unsigned char>(file.back()))) file.pop_back();
            if (file.empty()) param_error("importance failure points file", "empty", "a file name");
            points_file = file;
        } else if (line.rfind("Weighted sums", 0) == 0) {
            read_weighted_sums(r, p, c);
        } else if (line.rfind("Random streams", 0) == 0) {
            const int block = read_int(r, "random streams");
            if (block < 0 || block > max_frame_block)
                param_error("frame_block", std::to_string(block), "from 0 (one stream) to 1048576 frames per block");
            p.frame_block = block;
        } else {
            attach_points();
            return;
        }
    }
}

// Rules 0, 1, 2, 3 and 5 are the table of --help; any other value stops a
// decoding as rule 0 does, and 4 also takes the last K channels as the
// information set without sorting them.
void print_rule_outside_table(int rule) {
    if (rule == 0 || rule == 1 || rule == 2 || rule == 3 || rule == 5) return;
    std::printf("Stopping rule %d is not in the table (0, 1, 2, 3, 5): it runs as rule 0, the CRC check only%s.\n",
                rule, rule == 4 ? ", with channels N - K ... N - 1 as the information set (no sort)" : "");
}

}  // namespace

std::int64_t frames_to_decode(const params_t& p) {
    // The frame loop runs from f_num to max_frame and decodes each point at most once a frame.
    return p.f_num > p.max_frame ? 0 : static_cast<std::int64_t>(p.max_frame) - p.f_num + 1;
}

namespace {

std::string frames_text(std::int64_t frames) {
    return strprintf("%lld frame%s", static_cast<long long>(frames), frames == 1 ? "" : "s");
}

}  // namespace

void check_counters(const counters_t& c, const params_t& p) {
    // Every counter, with the most that the frames still to decode can add to
    // it, stays within the ceiling; and so do the bits behind each bit rate,
    // (frames + frames to decode) * K. The run's own checkpoints then always
    // read back: what it added is what it had room for.
    const std::int64_t left = frames_to_decode(p);
    const auto check = [&](const std::string& name, std::int64_t v, std::int64_t step, const char* what) {
        // step <= 2^31 and left < 2^31: their product fits.
        const std::int64_t top = counter_ceiling - left * step;
        if (v >= 0 && v <= top) return;
        const std::string allowed =
            left == 0 ? strprintf("from 0 to %lld", static_cast<long long>(top))
                      : strprintf("from 0 to %lld: at most 2^62 with %s of the %s still to decode",
                                  static_cast<long long>(top), what, frames_text(left).c_str());
        param_error(name.c_str(), std::to_string(v), allowed.c_str());
    };
    const auto point = [](const char* name, std::size_t j) { return strprintf("%s[%zu]", name, j); };
    const auto K = static_cast<std::int64_t>(p.K);
    const auto iterations = static_cast<std::int64_t>(p.max_iter);
    for (std::size_t j = 0; j < c.tot_frames.size(); ++j) {
        const std::int64_t v = c.tot_frames[j];
        // (v + left) * K <= 2^62, as v <= 2^62 / K - left.
        const std::int64_t top = counter_ceiling / (K > 0 ? K : 1) - left;
        if (v < 0 || v > top)
            param_error(point("tot_frames", j).c_str(), std::to_string(v),
                        strprintf("from 0 to %lld: with the %s still to decode, times K = %d, at most 2^62",
                                  static_cast<long long>(top), frames_text(left).c_str(), p.K)
                            .c_str());
    }
    for (std::size_t j = 0; j < c.avg_iter.size(); ++j)
        check(point("avg_iter", j), c.avg_iter[j], iterations, "max_iter iterations for each");
    for (std::size_t t = 0; t < c.bit_err.size(); ++t)
        for (std::size_t j = 0; j < c.bit_err[t].size(); ++j)
            check(strprintf("bit_err[%zu][%zu]", t, j), c.bit_err[t][j], K, "K bit errors for each");
    for (std::size_t t = 0; t < c.frame_err.size(); ++t)
        for (std::size_t j = 0; j < c.frame_err[t].size(); ++j)
            check(strprintf("frame_err[%zu][%zu]", t, j), c.frame_err[t][j], 1, "one for each");
    for (std::size_t j = 0; j < c.delivered.size(); ++j) {
        check(point("delivered bit errors", j), c.delivered[j].bit_err, K, "K bit errors for each");
        check(point("delivered frame errors", j), c.delivered[j].frame_err, 1, "one for each");
        for (const std::int64_t w : c.delivered[j].wrong_stops) check(point("wrong stops", j), w, 1, "one for each");
    }
    for (std::size_t t = 0; t < c.stopped_at_iteration.size(); ++t)
        for (std::size_t j = 0; j < c.stopped_at_iteration[t].size(); ++j)
            check(strprintf("stopped_at_iteration[%zu][%zu]", t, j), c.stopped_at_iteration[t][j], 1, "one for each");
    for (std::size_t j = 0; j < c.ran_to_max_iter.size(); ++j)
        check(point("ran_to_max_iter", j), c.ran_to_max_iter[j], 1, "one for each");
    if (c.stopping) {
        // Counted over every point: each frame can add one stop of each point.
        const stopping_stats& s = *c.stopping;
        const auto points = static_cast<std::int64_t>(p.max_point);
        const char* each = "one stop of every point for each";
        check("stopping statistics[0]", s.G_stat, points, each);
        check("stopping statistics[1]", s.FBER_stat, points, each);
        check("stopping statistics[2]", s.crc_stat, points, each);
        check("stopping statistics[3]", s.tot_stop_frame, points, each);
        // Their sum is what the run keeps as the stopped count (each is at most 2^62 here: no overflow).
        const auto sum = static_cast<std::uint64_t>(s.G_stat) + static_cast<std::uint64_t>(s.FBER_stat) +
                         static_cast<std::uint64_t>(s.crc_stat);
        const std::int64_t top = counter_ceiling - left * points;
        if (sum > static_cast<std::uint64_t>(top))
            param_error("stopping statistics[0] + [1] + [2]", std::to_string(sum),
                        strprintf("at most %lld: at most 2^62 with %s of the %s still to decode",
                                  static_cast<long long>(top), each, frames_text(left).c_str())
                            .c_str());
    }
}

namespace {

// The sums of squares that frames of K bits can give beside their counts: S
// bit errors in F wrong frames out of n, each wrong frame with 1 to K of them.
// The least sum spreads S as evenly as it goes over the F frames, the largest
// fills frames up to K and leaves the others at 1. None where the counts
// themselves cannot come from frames (F > n, S < F or S > F K).
struct square_range {
    bool possible = false;
    square_sum low = 0;
    square_sum high = 0;
};

square_range squares_possible(std::int64_t frames, int K, std::int64_t bit_errors, std::int64_t frame_errors) {
    if (frame_errors == 0 || bit_errors == 0) return {bit_errors == 0 && frame_errors == 0, 0, 0};
    const auto f = static_cast<square_sum>(frame_errors);
    const auto s = static_cast<square_sum>(bit_errors);
    const auto k = static_cast<square_sum>(K);
    if (frame_errors > frames || s < f || s > f * k) return {};
    const square_sum q = s / f;
    const square_sum r = s % f;
    const square_sum low = r * (q + 1) * (q + 1) + (f - r) * q * q;
    if (K == 1) return {true, low, low};
    const square_sum extra = s - f;  // beyond one error a frame
    const square_sum full = extra / (k - 1);
    if (full == f) return {true, low, f * k * k};
    const square_sum rest = extra % (k - 1) + 1;
    return {true, low, full * k * k + rest * rest + (f - full - 1)};
}

void check_square_sum(const char* name, std::int64_t frames, int K, std::int64_t bit_errors,
                      std::int64_t frame_errors, square_sum squares) {
    const square_range range = squares_possible(frames, K, bit_errors, frame_errors);
    if (range.possible && squares >= range.low && squares <= range.high) return;
    const std::string counts = strprintf("%lld bit errors in %lld wrong frames of %lld frames of %d bits",
                                         static_cast<long long>(bit_errors), static_cast<long long>(frame_errors),
                                         static_cast<long long>(frames), K);
    const std::string allowed = range.possible ? "from " + square_sum_text(range.low) + " to " +
                                                     square_sum_text(range.high) + " with " + counts
                                               : "no value can come from " + counts;
    param_error(name, square_sum_text(squares), allowed.c_str());
}

}  // namespace

void check_square_sums(const params_t& p, const counters_t& c) {
    if (!c.square_sums_known()) return;
    for (int j = 0; j < p.max_point; ++j) {
        const auto at = static_cast<std::size_t>(j);
        const std::int64_t frames = c.tot_frames[at];
        for (int i = 0; i < p.max_iter; ++i) {
            const auto t = static_cast<std::size_t>(i);
            check_square_sum(strprintf("bit_err_sq[%d][%d]", i, j).c_str(), frames, p.K, c.bit_err[t][at],
                             c.frame_err[t][at], c.bit_err_sq[t][at]);
        }
        check_square_sum(strprintf("delivered_bit_err_sq[%d]", j).c_str(), frames, p.K, c.delivered[at].bit_err,
                         c.delivered[at].frame_err, c.delivered_bit_err_sq[at]);
    }
}

void check_stop_iterations(const params_t& p, const counters_t& c) {
    if (!c.stop_iterations_known()) return;
    // Each count is at most 2^62 here and t at most 2^31: the sums fit in 128 bits.
    const auto wide = [](std::int64_t v) { return static_cast<square_sum>(v); };
    for (int j = 0; j < p.max_point; ++j) {
        const auto at = static_cast<std::size_t>(j);
        square_sum frames = wide(c.ran_to_max_iter[at]);
        square_sum iterations = wide(c.ran_to_max_iter[at]) * wide(p.max_iter);
        for (int i = 0; i < p.max_iter; ++i) {
            const square_sum n = wide(c.stopped_at_iteration[static_cast<std::size_t>(i)][at]);
            frames += n;
            iterations += n * wide(i + 1);
        }
        if (frames == wide(c.tot_frames[at]) && iterations == wide(c.avg_iter[at])) continue;
        param_error(strprintf("stop iterations[%d]", j).c_str(),
                    square_sum_text(frames) + " frames of " + square_sum_text(iterations) + " iterations",
                    strprintf("as many frames as tot_frames, %lld, and iterations as avg_iter, %lld",
                              static_cast<long long>(c.tot_frames[at]), static_cast<long long>(c.avg_iter[at]))
                        .c_str());
    }
}

void param_error(const char* name, const std::string& value, const char* allowed) {
    fail(status_bad_parameter, strprintf("Error: parameter %s = %s not allowed (%s)\n", name, value.c_str(), allowed));
}

namespace {

void read_all(reader& r, params_t& p, counters_t& c, bool float_build, bool quiet) {
    comment(r, "oname line comment");
    tmp_check(scan_token(r, p.oname), 1, "oname");
    comment(r, "time_check line comment");
    p.time_check = read_int(r, "time_check");
    comment(r, "K line comment");
    p.K = read_int(r, "K");
    comment(r, "N line comment");
    p.N = read_int(r, "N");
    comment(r, "Bhattacharyya epsilon line comment");
    tmp_check(scan_value(r, "bhatta_eps", 1, "%lf", &p.bhatta_eps), 1, "bhatta_eps");
    comment(r, "min_iter, max_iter line comment");
    read_int_pair(r, "%lld,%lld", p.min_iter, p.max_iter, "min_iter, max_iter");
    comment(r, "max_frame line comment");
    p.max_frame = read_int(r, "max_frame");
    comment(r, "max_err line comment");
    p.max_err = read_int(r, "max_err");
    comment(r, "ebn0_min, ebn0_step, max_point line comment");
    {
        long long mp = 0;
        tmp_check(scan_value(r, "ebn0_min, ebn0_step, max_point", 3, "%lf,%lf,%lld", &p.ebn0_min, &p.ebn0_step, &mp), 3,
                  "ebn0_min, ebn0_step, max_point");
        p.max_point = to_int(mp);
    }
    comment(r, "lfsr_seed line comment");
    read_seed(r, p.lfsr_seed, p.lfsr_sel, "lfsr_seed");
    comment(r, "unif_seed line comment");
    read_seed(r, p.unif_seed, p.unif_sel, "unif_seed");
    comment(r, "frac bits, int. inf. min and max line comment");
    {
        long long fb = 0;
        long long lo = 0;
        long long hi = 0;
        tmp_check(scan_value(r, "frac_bits, min_val_int, max_val_int", 3, "%lld,%lld,%lld", &fb, &lo, &hi), 3,
                  "frac_bits, min_val_int, max_val_int");
        p.frac_bits = to_int(fb);
        p.min_val_int = to_int(lo);
        p.max_val_int = to_int(hi);
    }
    comment(r, "ext. inf. min and max line comment");
    read_int_pair(r, "%lld,%lld", p.min_val_ext, p.max_val_ext, "min_val_ext, max_val_ext");
    if (!float_build) {
        comment(r, "R init value");
        p.R_init = read_int(r, "r_init");
    }
    comment(r, "scaling factor line comment");
    tmp_check(scan_value(r, "scaling factors", 2, "%f,%f", &p.sfact_left, &p.sfact_right), 2, "scaling factors");
    comment(r, "starting frame number line comment");
    p.f_num = read_int(r, "starting frame number");
    comment(r, "decoding type number line comment");
    p.decoding_type_number = read_int(r, "decoding type number");
    comment(r, "QAM modulation and BICM number line comment");
    read_int_pair(r, "%lld, %lld", p.QAM_modulation_number, p.BICM_enable, "QAM BICM type number");
    if (!float_build) {
        comment(r, "Stopping line comment");
        p.stopping = read_int(r, "Stopping rule number");
    }

    // The counters are shaped by these two; refuse them before allocating.
    if (p.max_iter < 1) param_error("max_iter", std::to_string(p.max_iter), "at least 1");
    if (p.max_point < 1) param_error("max_point", std::to_string(p.max_point), "at least 1");

    p.max_point_comp = 0;
    p.min_point = 0;
    allocate_counters(p, c);
    if (p.f_num > 1) {
        if (!quiet) std::printf("Resuming simulation\n");
        read_resume_block(r, p, c);
        // Unknown unless the checkpoint carries them (an older one does not).
        c.bit_err_sq.clear();
        c.delivered_bit_err_sq.clear();
        c.stopped_at_iteration.clear();
        c.ran_to_max_iter.clear();
    }
    read_optional_items(r, p, c);
    // A run that starts here starts from the file's seeds.
    if (!p.run_seeds && (p.f_num <= 1 || r.fresh_checkpoint)) p.run_seeds = std::pair{p.lfsr_seed, p.unif_seed};
    // What such a checkpoint holds of the counters after the block is not restored either.
    if (r.fresh_checkpoint) {
        counters_t fresh;
        allocate_counters(p, fresh);
        c = std::move(fresh);
    }
    // A weighted run starts its sums from zero; a resume needs them from its checkpoint.
    const bool resumed = p.f_num > 1 && !r.fresh_checkpoint;
    if (!p.importance) c.weighted.clear();
    else if (!resumed) allocate_weighted_sums(p, c);
    else if (c.weighted.empty())
        param_error("importance sampling", "without weighted sums",
                    "in a checkpoint only with the weighted sums of the run it continues");
}

}  // namespace

void get_params(std::FILE* fp, params_t& p, counters_t& c, bool float_build, bool quiet, std::string_view file_name) {
    reader r;
    r.fp = fp;
    try {
        read_all(r, p, c, float_build, quiet);
    } catch (const vardek_error& e) {
        const bool read_failure = e.status() == status_missing_line || e.status() == status_short_read;
        if (!read_failure || file_name.empty()) throw;
        fail(e.status(), e.message() + failure_context(r, file_name, e.status()));
    }
}

void show_params(const params_t& p, double rate, bool float_build) {
    std::printf("Simulation parameters:\n");
    std::printf("K=%d, N=%d, rate=%lf, Bhattacharyya epsilon=%lf\n", p.K, p.N, rate, p.bhatta_eps);
    std::printf("Using %d bits for fractional representation\n", p.frac_bits);
    std::printf("Intrinsic information: from %d to %d\n", p.min_val_int, p.max_val_int);
    std::printf("Extrinsic information: from %d to %d\n", p.min_val_ext, p.max_val_ext);
    if (!float_build) std::printf("R value initialization: %d\n", p.R_init);
    std::printf("Simulating %d frames and max %d wrong frames\n", p.max_frame, p.max_err);
    std::printf("Simulating %d points from %lf with step %lf\n", p.max_point, p.ebn0_min, p.ebn0_step);
    std::printf("Simulating %d - %d iterations\n", p.min_iter, p.max_iter);
    std::printf("Pseudo-random generator seeds: lfsr=%u type: %d; unif=%u type: %d\n", p.lfsr_seed,
                static_cast<int>(p.lfsr_sel), p.unif_seed, static_cast<int>(p.unif_sel));
    std::printf("Simulation checked every %d seconds\n", p.time_check);
    std::printf("Decoding type number %d used.\n", p.decoding_type_number);
    const decoding_type_row* row = find_decoding_type_row(p.decoding_type_number);
    if (row != nullptr && row->unlimited_report) std::printf("No extrinsic and intrinsic representation limits.\n");
    if (!float_build) {
        std::printf("Stopping rule %d used.\n", p.stopping);
        print_rule_outside_table(p.stopping);
    }
    if (!float_build && !p.genie_crc) std::printf("Genie CRC check off.\n");
    if (p.frame_block > 0) std::printf("Random streams in blocks of %d frames.\n", p.frame_block);
    if (p.importance && p.importance->points_file.empty())
        std::printf("Importance sampling: nominal share %g, shift %g, up to %d minimum-weight codewords; the "
                    "result tables count the sampled frames, the weighted estimates are in the CSV and JSON.\n",
                    p.importance->nominal_share, p.importance->shift, p.importance->components);
    else if (p.importance)
        std::printf("Importance sampling: nominal share %g, shift %g, up to %d failure points of %s; the "
                    "result tables count the sampled frames, the weighted estimates are in the CSV and JSON.\n",
                    p.importance->nominal_share, p.importance->shift, p.importance->components,
                    p.importance->points_file.c_str());
    if (p.QAM_modulation_number == 0)
        std::printf("BPSK data modulation used.\n");
    else
        std::printf("%d-QAM data modulation used.\n", p.QAM_modulation_number);
    if (p.BICM_enable != 0)
        std::printf("BICM used.\n");
    else
        std::printf("NO BICM used.\n");
}

void check_params(const params_t& p, const build_config& config) {
    const auto text = [](long long v) { return std::to_string(v); };
    // Above 2^26 the message-memory indices ((n + 1) * N) no longer fit in 32 bits.
    if (p.N < 2 || p.N > (1 << 26) || (p.N & (p.N - 1)) != 0)
        param_error("N", text(p.N), "a power of two from 2 to 67108864");
    if (p.K < 1 || p.K > p.N) param_error("K", text(p.K), "from 1 to N");
    const int M = p.QAM_modulation_number;
    if (p.importance && (M == 16 || M == 64 || M == 256))
        param_error("importance sampling", "with QAM " + text(M), "with BPSK only (modulation 0 or -1)");
    if (p.min_iter < 1) param_error("min_iter", text(p.min_iter), "at least 1");
    if (p.frac_bits < 0 || p.frac_bits > 30) param_error("frac_bits", text(p.frac_bits), "from 0 to 30");
    // A point of infinite or undefined Eb/N0 (inf * 0 is not a number) names no channel.
    const auto real = [](double v) { return strprintf("%g", v); };
    if (!std::isfinite(p.ebn0_min)) param_error("ebn0_min", real(p.ebn0_min), "a finite number of dB");
    if (!std::isfinite(p.ebn0_step)) param_error("ebn0_step", real(p.ebn0_step), "a finite number of dB");
    if (!std::isfinite(point_ebn0(p.ebn0_min, p.ebn0_step, p.max_point - 1)))
        param_error("ebn0_step", real(p.ebn0_step) + " with max_point = " + text(p.max_point),
                    "every point ebn0_min + p * ebn0_step finite");
    if (p.min_val_int > p.max_val_int)
        param_error("min_val_int", text(p.min_val_int), "at most max_val_int");
    if (p.min_val_ext > p.max_val_ext)
        param_error("min_val_ext", text(p.min_val_ext), "at most max_val_ext");
    if (p.unif_sel != 0 && p.unif_seed % 2147483647U == 0)
        param_error("unif_seed", text(p.unif_seed),
                    "not 0 nor a multiple of 2147483647 with the own generators");
    if (p.unif_sel != 0 && p.interleaver_seed && *p.interleaver_seed % 2147483647U == 0)
        param_error("interleaver seed", text(*p.interleaver_seed),
                    "not 0 nor a multiple of 2147483647 with the own generators");
    // The frame counter runs from f_num past max_frame: both stay inside int.
    if (p.f_num < 1) param_error("f_num", text(p.f_num), "at least 1");
    if (p.max_frame > 2147483646) param_error("max_frame", text(p.max_frame), "at most 2147483646");
    if (p.f_num > 1) {
        if (p.min_point < 0 || p.min_point > p.max_point)
            param_error("min_point", text(p.min_point), "from 0 to max_point");
        if (p.max_point_comp < 0 || p.max_point_comp > p.max_point - 1)
            param_error("max_point_comp", text(p.max_point_comp), "from 0 to max_point - 1");
    }
    const decoding_type_row* row = find_decoding_type_row(p.decoding_type_number);
    if (row != nullptr && exact_log2(p.N) < row->min_stages) {
        const type_range needing = types_needing_stages(row->min_stages);
        param_error("decoding_type_number", text(p.decoding_type_number) + " with N = " + text(p.N),
                    strprintf("scheduled decoding types %d to %d need N of at least %d", needing.first, needing.last,
                              1 << row->min_stages)
                        .c_str());
    }
    // Blocks seed the own generators from the run's seeds; the C library's one
    // hidden state cannot give a stream per block and point.
    if (p.frame_block > 0 && (p.lfsr_sel == 0 || p.unif_sel == 0))
        param_error("frame_block", text(p.frame_block), "0 when a generator selector is 0 (the C library's generator)");
    if (config.hw_check_en && p.lfsr_sel != 0 && p.lfsr_seed == 0)
        param_error("lfsr_seed", text(p.lfsr_seed), "not 0 with the own generator when test words are drawn");
}

}  // namespace vardek
