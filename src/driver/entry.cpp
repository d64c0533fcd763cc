/*
 * Reads the command line into a command_line and the parameter file into params_t and counters_t,
 * and prints the help, template and version texts. parse_command_line answers an informational
 * option on the spot and marks the result done; otherwise it returns the parameter file or compare
 * files, the options and a status for the caller to act on. The two constant tables feed both
 * --template and --help, so the two texts list the same pairs and items. read_parameter_file opens
 * a named file and hands it to read_parameter_stream, which explains a failure when the file fits
 * the layout of the other build.
 */
#include "driver/entry.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "common/myservs.hpp"
#include "decoders/vector_stage.hpp"
#include "driver/params.hpp"

namespace vardek {
namespace {

// Upper bound for --threads, shared by the usage text, the range check and its error message.
constexpr int max_workers = 1024;

void print_usage(const char* program, const build_config& config) {
    std::printf("Use: %s <param_file>\n", program);
    std::printf("     %s [--threads <N>] [--quiet] <param_file>\n", program);
    std::printf("  --threads <N>  decode on N worker threads, 1 to %d (default: %s);\n"
                "                 the results do not depend on N\n",
                max_workers, config.one_thread_per_process ? "1 in every process" : "every CPU this process may run on");
}

// Whether the whole file reads in the other build's layout.
bool reads_as_other_layout(std::FILE* fp, bool float_build) {
    // The failed first read left the stream somewhere in the middle, so the second attempt starts
    // again from the top. It reads into local objects, which keeps the caller's parameters out of
    // this trial.
    std::rewind(fp);
    params_t p;
    counters_t c;
    try {
        // The negated flag selects the other build's layout; returning without an exception is the
        // whole answer. Exceptions other than vardek_error pass through to the caller.
        get_params(fp, p, c, !float_build, true);
        return true;
    } catch (const vardek_error&) {
        return false;
    }
}

}  // namespace

// The stream must be seekable, because diagnosing a failure rewinds it. It is not closed here;
// that stays with the caller.
void read_parameter_stream(std::FILE* fp, params_t& sim_par, counters_t& counters, bool float_build,
                           std::string_view file_name) {
    try {
        get_params(fp, sim_par, counters, float_build, false, file_name);
    } catch (const vardek_error& e) {
        // Only a missing line or a short read can hint at the wrong number of pairs, so other
        // errors skip the second read.
        const bool layout = e.status() == status_missing_line || e.status() == status_short_read;
        // The trial read may throw and catch an exception of its own, but that one is finished by
        // now, so this rethrows the original error with its type and text intact.
        if (!layout || !reads_as_other_layout(fp, float_build)) throw;
        // The status stays that of the first failure; the layout hint is added after its message.
        fail(e.status(), e.message() + (float_build ? "The file holds the 19 pairs of vardek and vardek-trace; "
                                                      "vardek-float reads 17 (no R init and no stopping pair).\n"
                                                    : "The file holds the 17 pairs of vardek-float; vardek reads 19 "
                                                      "(with an R init and a stopping pair).\n"));
    }
}

void read_parameter_file(const std::string& name, params_t& sim_par, counters_t& counters, bool float_build) {
    // The handle owns the file and closes it at the end of the scope, also when the read throws.
    file_ptr fp = myfopen(name, "r", "main");
    read_parameter_stream(fp.get(), sim_par, counters, float_build, name);
}

namespace {


// One pair of the parameter file: its comment line in the template, its value.
struct template_pair {
    const char* comment;
    const char* value;
    bool fixed_point_only;  // not in the floating-point message build's layout
};

// The order is part of the file format, as the pairs are taken by position. The table has 19
// entries, 2 of them fixed-point only, which gives the 17 of the floating-point message build.
// Those two counts are also written out in print_help and in the error texts of
// read_parameter_stream, so adding or removing a pair means changing them too.
constexpr template_pair template_pairs[] = {
    {"Output file prefix (may hold a directory part)", "./", false},
    {"Seconds of processor time between checkpoints (0: after every frame)", "600", false},
    {"K: information bits per frame, 1 ... N", "512", false},
    {"N: code length, a power of two from 2 to 67108864", "1024", false},
    {"Bhattacharyya epsilon (used only by the Bhattacharyya construction)", "0.5", false},
    {"First iteration shown in the rate tables, iteration limit", "1,40", false},
    {"Number of the last frame to simulate", "2000", false},
    {"Frame errors (at the last iteration) that retire an Eb/N0 point", "100", false},
    {"Eb/N0: first point, step (dB), number of points", "1.0,0.5,5", false},
    {"Information-bit generator: seed, selector (0 C library, other: own generator)", "1, 1", false},
    {"Noise generator: seed, selector", "12345, 1", false},
    {"Fractional bits of the channel LLRs (0 ... 30), intrinsic minimum and maximum", "2,-31,31", false},
    {"Extrinsic (decoder message) minimum and maximum", "-63,63", false},
    {"R init: frozen right-message value of types 4, 6, 7 and 9 to 22", "31", true},
    {"Min-sum scaling factors: left sweep, right sweep (type 1)", "0.9375,0.9375", false},
    {"Starting frame number (1 for a fresh run)", "1", false},
    {"Decoding type number", "1", false},
    {"QAM modulation (0 BPSK; 16, 64, 256 square QAM) and BICM (0 off, other on)", "0, 0", false},
    {"Stopping rule: 0 CRC only, 1 information bits, 2 frozen bits, 3 G-matrix, 5 FBER", "3", true},
};

// An optional item a user may add after the pairs (after the resume block of a
// checkpoint): a comment line that starts with its name, then its value line.
struct optional_item {
    const char* name;      // the start of the comment line that the reader recognises
    const char* values;    // what the value line may hold, and the value of a file without the item
    const char* meaning;
    const char* fallback;  // the value of a file without the item, which the template writes
    bool crc_stops_only;   // only where a decoding stops on the sent word's CRC (not float, not tracing)
};

// Each name must match what the reader looks for at the start of a comment line, since
// print_template begins the item's line with it.
constexpr optional_item optional_items[] = {
    {"Genie CRC check", "0 or 1, default 1",
     "1: a decoding also stops when its decoded word has the sent word's CRC; 0: never", "1", true},
    {"Random streams", "0 to 1048576, default 0",
     "0: one stream for the run; B > 0: blocks of B frames, each seeded from the run's seeds and its number "
     "(both generator selectors not 0)",
     "0", false},
};

// An item tied to the CRC stop is hidden in the floating-point and tracing builds; an item without
// that flag is offered in all of them.
bool offers(const build_config& config, const optional_item& item) {
    return !item.crc_stops_only || (!config.float_messages && !config.tracing);
}

// Writes plain comment and value lines with nothing around them, so the output can be saved as a
// parameter file.
void print_template(const build_config& config) {
    for (const template_pair& p : template_pairs) {
        if (config.float_messages && p.fixed_point_only) continue;
        // The floating-point message build offers the scheduled types only.
        const bool type_line = std::string_view(p.comment) == "Decoding type number";
        std::printf("%s\n%s\n", p.comment, type_line && config.float_messages ? "14" : p.value);
    }
    // The comment line starts with the item's name, as in "Genie CRC check, optional (0 or 1,
    // default 1).", and the value below it is the default, so leaving the item in the file changes
    // nothing.
    for (const optional_item& item : optional_items)
        if (offers(config, item))
            std::printf("%s, optional (%s). %s\n%s\n", item.name, item.values, item.meaning, item.fallback);
}

void print_help(const char* program, const build_config& config) {
    print_usage(program, config);
    std::printf("  --compare <A.txt> <B.txt> [<C.txt> ...]  in place of the parameter file: a paired run, every\n"
                "                 frame decoded by each file's decoder configuration (the files agree on\n"
                "                 everything that decides the frames)\n"
                "  --quiet        no live status on a terminal and no end-of-run summary (standard error)\n"
                "  --help, -h     this text; --version the version; --template an annotated parameter file\n\n"
                "The parameter file of the %s: %d pairs of lines, a free-text comment line then a value line,\n"
                "in this order (as --template writes them):\n",
                build_name(config), config.float_messages ? 17 : 19);
    // Counts printed pairs, not table positions, so the numbering has no gaps. The min-sum scaling
    // pair is number 15 in the fixed-point builds and 14 in the floating-point one, where the R
    // init pair is left out.
    int k = 0;
    for (const template_pair& p : template_pairs)
        if (!config.float_messages || !p.fixed_point_only) std::printf("  %2d  %s\n", ++k, p.comment);
    std::printf("\nThen optional items, in any order (after the resume block in a checkpoint): a comment line that\n"
                "starts with the item's name, then its value line; a file without an item has its default:\n");
    for (const optional_item& item : optional_items)
        if (offers(config, item)) std::printf("  %-16s %s. %s\n", item.name, item.values, item.meaning);
    std::printf("  Importance sampling  \"nominal share, shift, components[, seed]\", absent by default (a direct "
                "run): BPSK noise\n  shifted towards minimum-weight codewords, weighted estimates in the CSV and "
                "JSON (docs/importance-sampling.md)\n");
    std::printf("  Importance failure points  a file of failure points (find_failure_points), absent by default: "
                "the importance\n  sampling's components are its points instead of codewords\n");
    std::printf("A checkpoint adds items of its own, which it needs to resume.\n");
}

// The version, the build and the instruction set the vector forms would run on;
// a refused VARDEK_VECTOR_TARGET is said instead (status 1).
int print_version(const build_config& config) {
    const vector_choice choice = vector_choice_from_environment();
    // A refusal is checked first and ends the call, so the version line is printed only when the
    // choice of vector forms was accepted.
    if (!choice.refusal.empty()) {
        std::fputs(choice.refusal.c_str(), stdout);
        return status_usage;
    }
    // No kernels and no refusal means the vector forms are switched off, which is reported as such
    // and is not an error.
    const std::string forms =
        choice.kernels != nullptr ? vector_target_name(choice.kernels->target) : "off (VARDEK_SCALAR)";
    std::printf("vardek %s (%s; vector forms: %s)\n", VARDEK_VERSION, build_name(config), forms.c_str());
    return status_ok;
}

// Covers the options that may precede a parameter file, with both spellings of --threads.
// --compare is not among them because it consumes the rest of the line.
bool is_run_option(std::string_view a) { return a == "--quiet" || a == "--threads" || a.starts_with("--threads="); }

// Names the first run option that follows the parameter file (the first
// argument that is neither an option nor the value of --threads), if any.
void name_option_after_file(int argc, const char* const* argv) {
    // Empty until the file is found, which doubles as the test for whether an option comes after
    // it. For "vardek p.txt --quiet --threads 2", p.txt is stored first and --quiet is then
    // reported; the later --threads is not mentioned.
    std::string_view file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (is_run_option(a) && !file.empty()) {
            std::printf("Error: option %.*s after the parameter file %.*s; options go before it\n",
                        static_cast<int>(a.size()), a.data(), static_cast<int>(file.size()), file.data());
            return;
        }
        // Skips the value, so that the 4 of "--threads 4" is not taken for the parameter file.
        if (a == "--threads") ++i;
        else if (file.empty() && !a.starts_with("--")) file = a;
    }
}

}  // namespace

bool answers_without_run(int argc, const char* const* argv) {
    // These options count only as the sole argument; "--help p.txt" is not answered here and ends
    // as a usage error in parse_command_line.
    if (argc != 2) return false;
    const std::string_view only = argv[1];
    return only == "--help" || only == "-h" || only == "--version" || only == "--template";
}

// Works through the arguments from left to right: options first, the parameter file last, or
// --compare followed by its files. Errors are printed here and reported through status; the
// function does not exit by itself.
command_line parse_command_line(int argc, const char* const* argv, const build_config& config) {
    command_line c;
    // argc may be 0, in which case argv[0] is no program name.
    const char* program = argc > 0 ? argv[0] : "vardek";
    if (argc == 2) {
        const std::string_view only = argv[1];
        if (answers_without_run(argc, argv)) {
            // Set for all the informational options; status is changed by --version alone, which
            // can fail on a refused vector target.
            c.done = true;
            if (only == "--help" || only == "-h") print_help(program, config);
            if (only == "--template") print_template(config);
            if (only == "--version") c.status = print_version(config);
            return c;
        }
        // Any other single argument is the parameter file, whatever it looks like.
        c.param_file = argv[1];
        return c;
    }
    // A single argument has already returned above, so this catches a call with none, and the loop
    // below sees at least two.
    bool usage = argc < 2;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string_view a = argv[i];
        std::string_view value;
        if (a == "--quiet") {
            c.quiet = true;
            continue;
        }
        if (a == "--compare") {
            // Every argument after it is a parameter file; a paired run has two at least.
            c.compare_files.assign(argv + i + 1, argv + argc);
            usage = c.compare_files.size() < 2;
            break;
        }
        // Asks for a value and at least one argument after it. "vardek --threads 4 p.txt" passes,
        // while "vardek --threads 4" fails this test, matches no later branch and becomes a usage
        // error.
        if (a == "--threads" && i + 2 < argc) {
            value = argv[++i];
        } else if (a.starts_with("--threads=") && i + 1 < argc) {
            // 10 is the length of "--threads=". An empty remainder is rejected by the number check
            // below.
            value = a.substr(10);
        } else if (i == argc - 1 && !a.starts_with("--")) {
            c.param_file = argv[i];
            continue;
        } else {
            usage = true;
            break;
        }
        int workers = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), workers);
        // The whole text must be consumed, so "4x" is refused although from_chars reads the 4. An
        // empty value or one too large for int sets error, and "-1" parses but falls below 1.
        if (error != std::errc() || end != value.data() + value.size() || workers < 1 || workers > max_workers) {
            std::printf("Error: --threads takes a whole number of worker threads from 1 to %d, not \"%.*s\"\n",
                        max_workers, static_cast<int>(value.size()), value.data());
            // Returns at once without the usage text, because the message above already names the
            // bad value.
            c.status = status_usage;
            return c;
        }
        // Reached once per --threads, so the last one given wins.
        c.workers = workers;
    }
    // The second test catches a line of valid options with no file: "--threads 4 --quiet" passes
    // the loop but leaves both file fields empty.
    if (usage || (c.param_file.empty() && c.compare_files.empty())) {
        print_usage(program, config);
        // Adds a line to the usage text when the cause is an option placed after the file, and
        // prints nothing otherwise.
        name_option_after_file(argc, argv);
        c.status = status_usage;
    }
    return c;
}

}  // namespace vardek
