/*
 * Runs several decoder configurations over the same frames and counts, beside the first, which of
 * them got a frame wrong. The parameter files are checked for agreement first, then a session
 * builds one simulation per configuration, an empty set of paired records and the accounting that
 * the pipeline feeds. The first configuration draws the frames; the others take part through
 * decoder factories handed to the runners. For a frame the pipeline adds the outcomes and then
 * ends the frame, and that order matters because the paired counts are taken before a
 * configuration can retire a point. The paired records have their own checkpoint, which must match
 * the configurations' checkpoints on a resume.
 */
#include "engine/paired_run.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "common/files.hpp"
#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "driver/params.hpp"
#include "driver/stop_signals.hpp"
#include "engine/run.hpp"
#include "engine/thread_executor.hpp"
#include "results/results.hpp"
#include "results/summary.hpp"

namespace vardek {
namespace {

// For indexing vectors with the int counters used here. The argument must not be negative: -1
// would turn into the largest size_t.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A pair that decides the frames, shown as the parameter file holds it.
struct frame_pair {
    const char* name;
    // Serves the error message in every case, and also the comparison when same is null.
    std::function<std::string(const params_t&)> value;
    // Values that draw the same frames although they differ as text.
    std::function<bool(const params_t&, const params_t&)> same = nullptr;
};

// 17 significant digits tell any two different doubles apart, so equal text means equal values.
// The price is a longer message: 0.1 is shown as 0.10000000000000001.
std::string real(double v) { return strprintf("%.17g", v); }
std::string whole(long long v) { return std::to_string(v); }

// The table drives check_paired_files: a parameter that changes the drawn frames needs a row here,
// or files that differ in it would be paired without complaint. Rows without a same function must
// agree as text. The selectors compare by zero or not zero, so lfsr_sel 1 and 2 pass together
// while 0 and 2 are refused.
std::vector<frame_pair> frame_pairs(bool float_build) {
    std::vector<frame_pair> pairs = {
        {"K", [](const params_t& p) { return whole(p.K); }},
        {"N", [](const params_t& p) { return whole(p.N); }},
        {"bhatta_eps", [](const params_t& p) { return real(p.bhatta_eps); }},
        {"max_frame", [](const params_t& p) { return whole(p.max_frame); }},
        {"ebn0_min", [](const params_t& p) { return real(p.ebn0_min); }},
        {"ebn0_step", [](const params_t& p) { return real(p.ebn0_step); }},
        {"max_point", [](const params_t& p) { return whole(p.max_point); }},
        {"lfsr_seed", [](const params_t& p) { return whole(p.lfsr_seed); }},
        {"lfsr_sel", [](const params_t& p) { return whole(p.lfsr_sel); },
         [](const params_t& a, const params_t& b) { return (a.lfsr_sel == 0) == (b.lfsr_sel == 0); }},
        {"unif_seed", [](const params_t& p) { return whole(p.unif_seed); }},
        {"unif_sel", [](const params_t& p) { return whole(p.unif_sel); },
         [](const params_t& a, const params_t& b) { return (a.unif_sel == 0) == (b.unif_sel == 0); }},
        {"f_num", [](const params_t& p) { return whole(p.f_num); }},
        {"QAM_modulation_number", [](const params_t& p) { return whole(p.QAM_modulation_number); },
         // 0 and -1 both send BPSK.
         [](const params_t& a, const params_t& b) {
             const auto bpsk = [](int m) { return m == 0 || m == -1; };
             // Beyond the BPSK pair the numbers must be equal: 0 with -1 passes, 4 with 4 passes,
             // 0 with 4 is refused.
             return a.QAM_modulation_number == b.QAM_modulation_number ||
                    (bpsk(a.QAM_modulation_number) && bpsk(b.QAM_modulation_number));
         }},
        {"BICM_enable", [](const params_t& p) { return whole(p.BICM_enable); },
         [](const params_t& a, const params_t& b) { return (a.BICM_enable != 0) == (b.BICM_enable != 0); }},
        {"random streams", [](const params_t& p) { return whole(p.frame_block); }},
        {"interleaver seed",
         [](const params_t& p) { return p.interleaver_seed ? whole(*p.interleaver_seed) : std::string("none"); }},
    };
    // Stopping rule 4 takes the last channels as the information set, every other rule the most reliable ones.
    if (!float_build)
        pairs.push_back({"stopping", [](const params_t& p) { return whole(p.stopping); },
                         [](const params_t& a, const params_t& b) { return (a.stopping == 4) == (b.stopping == 4); }});
    return pairs;
}

// "./a_" and "a_" name the same files.
std::string_view plain_prefix(std::string_view oname) {
    while (oname.starts_with("./")) oname.remove_prefix(2);
    return oname;
}

}  // namespace

// Needs at least one file, as the first is the reference for the rest. With a single file both
// pairwise checks have nothing to compare, and the importance sampling check still applies.
void check_paired_files(const std::vector<paired_file>& files, bool float_build) {
    const paired_file& first = files.front();
    // The paired records count frames; under importance sampling a frame stands
    // for its weight, which no paired statistic here takes into account.
    for (const paired_file& f : files)
        if (f.params.importance)
            fail(status_bad_parameter,
                 strprintf("Error: --compare: %s has an \"Importance sampling\" item (paired runs compare "
                           "directly simulated frames only)\n",
                           f.name.c_str()));
    // Comparing with the first file is enough: these relations carry over, so two files that both
    // agree with the first agree with each other. The table's order decides which difference is
    // reported when there are several.
    for (const frame_pair& pair : frame_pairs(float_build))
        for (std::size_t i = 1; i < files.size(); ++i) {
            // Both texts are made even where same decides, since the message shows the values as
            // the files hold them.
            const std::string a = pair.value(first.params);
            const std::string b = pair.value(files[i].params);
            const bool same = pair.same ? pair.same(first.params, files[i].params) : a == b;
            if (!same)
                fail(status_bad_parameter,
                     strprintf("Error: --compare: parameter %s = %s in %s but %s in %s (the configurations of a "
                               "paired run decode the same frames)\n",
                               pair.name, a.c_str(), first.name.c_str(), b.c_str(), files[i].name.c_str()));
        }
    // Here every two files are compared, because differing from the first says nothing about the
    // others: with onames a_, b_ and ./b_ the clash is between the second and the third.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (plain_prefix(files[i].params.oname) == plain_prefix(files[j].params.oname))
                fail(status_bad_parameter,
                     strprintf("Error: --compare: %s and %s have the same oname \"%s\" (their files would "
                               "overwrite each other)\n",
                               files[i].name.c_str(), files[j].name.c_str(), files[j].params.oname.c_str()));
}

// bit_errors must hold at least one entry, as back() and size() - 1 have no meaning on an empty
// vector. With columns = 6 and bit errors 9, 4, 0, columns 0 and 1 are wrong and columns 2 to 5
// are right.
bool wrong_at_column(const decoding_outcome& o, int column, int columns) {
    // The last column has its own case because a configuration may iterate longer than the columns
    // reach. With 21 columns and 50 iterations, column 19 looks at iteration 20 and column 20 at
    // iteration 50.
    if (column == columns - 1) return o.bit_errors.back() != 0;
    // A decoding that stopped early has fewer entries than there are columns; the later columns
    // repeat its last entry.
    const std::size_t t = std::min(at(column), o.bit_errors.size() - 1);
    return o.bit_errors[t] != 0;
}

// Gives the shape that load_compare_checkpoint and paired_accounts rely on. The scalar values come
// from the first file, so the files should have passed check_paired_files.
compare_run empty_compare_run(const std::vector<paired_file>& files) {
    compare_run run;
    const params_t& p0 = files.front().params;
    run.K = p0.K;
    run.max_iter = p0.max_iter;
    for (const paired_file& f : files) {
        run.configurations.push_back({f.name, f.params.oname, f.params.decoding_type_number});
        // The columns go as far as the shortest iteration limit, so that all configurations have a
        // word at each of them. Limits of 50 and 20 give max_iter = 20 and therefore 21 columns,
        // the last one for the delivered word.
        run.max_iter = std::min(run.max_iter, f.params.max_iter);
    }
    for (int p = 0; p < p0.max_point; ++p) run.ebn0.push_back(point_ebn0(p0.ebn0_min, p0.ebn0_step, p));
    run.counts.resize(files.size());
    // counts[0] stays empty, as the first configuration is what the others are compared with.
    // Loops over the counts start at 1 for the same reason.
    for (std::size_t c = 1; c < files.size(); ++c)
        run.counts[c].assign(at(p0.max_point), std::vector<paired_counts>(at(run.max_iter + 1)));
    return run;
}

// ---------------------------------------------------------------------------
// The paired records' checkpoint: a header line, a shape line, then one line
// per configuration c >= 1, point and column: "c point column <counts>".

std::string compare_checkpoint_name(const params_t& first) { return first.oname + "compare_resumed.txt"; }

// next_frame is the first frame not yet counted, which is where a resumed run goes on.
void save_compare_checkpoint(const std::string& name, const compare_run& run, int next_frame) {
    replacement_file next(name);
    if (next.get() == nullptr)
        fail(status_open, strprintf("Error in %s: cannot open %s in %s\n", "save_simulation", name.c_str(), "w"));
    std::FILE* fp = next.get();
    std::fprintf(fp, "vardek paired checkpoint\n");
    // load_compare_checkpoint reads this line with the same wording and field order, so the two
    // must change together.
    std::fprintf(fp, "configurations %zu points %zu columns %d next frame %d\n", run.configurations.size(),
                 run.ebn0.size(), run.max_iter + 1, next_frame);
    // The loader expects exactly this order: configuration outermost, then point, then column.
    for (std::size_t c = 1; c < run.counts.size(); ++c)
        for (std::size_t p = 0; p < run.counts[c].size(); ++p)
            for (std::size_t t = 0; t < run.counts[c][p].size(); ++t)
                std::fprintf(fp, "%zu %zu %zu %s\n", c, p, t, paired_counts_text(run.counts[c][p][t]).c_str());
    // Failed writing is reported from here, after the last record has been printed.
    if (!next.commit()) write_failure("save_simulation", name);
}

// Records are stored into run as they are read, so a refusal part of the way leaves run partly
// filled.
void load_compare_checkpoint(const std::string& name, compare_run& run, int next_frame) {
    file_ptr fp = myfopen(name, "r", "main");
    // The code below counts on a refusal not coming back: the counts are dereferenced right after
    // the check that they were parsed.
    const auto refuse = [&name](const std::string& what) {
        fail(status_short_read, strprintf("Error in main: %s is not the paired checkpoint of this run: %s\n",
                                          name.c_str(), what.c_str()));
    };
    char line[512];
    if (std::fgets(line, sizeof line, fp.get()) == nullptr || std::string_view(line) != "vardek paired checkpoint\n")
        refuse("no header line");
    std::size_t configs = 0;
    std::size_t points = 0;
    int columns = 0;
    int frame = 0;
    if (std::fgets(line, sizeof line, fp.get()) == nullptr ||
        std::sscanf(line, "configurations %zu points %zu columns %d next frame %d", &configs, &points, &columns,
                    &frame) != 4)
        refuse("no shape line");
    // A changed set of files shows up here. If the run was saved with a shortest limit of 20
    // iterations the file says 21 columns, and a limit of 30 now asks for 31.
    if (configs != run.configurations.size() || points != run.ebn0.size() || columns != run.max_iter + 1)
        refuse(strprintf("%zu configurations, %zu points, %d columns where the run has %zu, %zu, %d", configs, points,
                         columns, run.configurations.size(), run.ebn0.size(), run.max_iter + 1));
    // The paired records and the configurations' own checkpoints must stop at the same frame;
    // otherwise frames would be counted twice or left out of the paired records.
    if (frame != next_frame)
        refuse(strprintf("it goes on at frame %d, the configurations' checkpoints at frame %d", frame, next_frame));
    for (std::size_t c = 1; c < run.counts.size(); ++c)
        for (std::size_t p = 0; p < run.counts[c].size(); ++p)
            for (std::size_t t = 0; t < run.counts[c][p].size(); ++t) {
                std::size_t rc = 0;
                std::size_t rp = 0;
                std::size_t rt = 0;
                char text[400];
                // The three indices are compared with the loop's own, so a missing, repeated or
                // misplaced line is refused rather than counted in the wrong cell. The text is
                // read up to the first blank, so the counts must be written without spaces; 399
                // characters leave room for the terminator in text.
                if (std::fgets(line, sizeof line, fp.get()) == nullptr ||
                    std::sscanf(line, "%zu %zu %zu %399s", &rc, &rp, &rt, text) != 4 || rc != c || rp != p || rt != t)
                    refuse(strprintf("no record of configuration %zu, point %zu, column %zu", c, p, t));
                const std::optional<paired_counts> counts = parse_paired_counts(text);
                if (!counts) refuse(strprintf("the record \"%s\" cannot be read", text));
                run.counts[c][p][t] = *counts;
            }
}

// ---------------------------------------------------------------------------

paired_accounts::paired_accounts(std::vector<accounting*> accounts, compare_run& run, std::string checkpoint_file,
                                 bool one_stream_qam)
    : accounts_(std::move(accounts)),
      run_(run),
      checkpoint_file_(std::move(checkpoint_file)),
      one_stream_qam_(one_stream_qam),
      columns_(run.max_iter + 1) {
    // All tables are sized once for every configuration and point, including points already
    // retired on a resume, so add and end_frame index them without checks.
    const std::size_t configs = accounts_.size();
    const std::size_t points = run.ebn0.size();
    decoded_at_.assign(configs, std::vector<int>(points, 0));
    wrong_.assign(configs, std::vector<std::vector<char>>(points, std::vector<char>(at(columns_), 0)));
    iterations_.assign(configs, std::vector<int>(points, 0));
    differs_from_.assign(configs, 0);
}

// The lowest point that some configuration still simulates. The pipeline draws frames from it, so
// a point goes on being drawn until the last configuration has retired it.
int paired_accounts::min_point() const {
    int m = accounts_.front()->min_point();
    for (const accounting* a : accounts_) m = std::min(m, a->min_point());
    return m;
}

// Called for the points a configuration still simulates. The outcome goes to its own accounting
// and is also kept until end_frame, when the outcomes of the other configurations are there to
// compare with.
void paired_accounts::add(const decoding_outcome& o, const drawn_frame& f, int config) {
    accounts_[at(config)]->add(o, f);
    const auto c = at(config);
    const auto p = at(o.point);
    // The frame number serves as a mark, so nothing has to be cleared between frames: an entry
    // left from frame 41 does not match when frame 42 ends. The initial 0 stands for no frame,
    // which needs frame numbers from 1 up.
    decoded_at_[c][p] = f.curr_frame;
    // bit_errors has one entry per iteration done, so its length is the iteration count.
    iterations_[c][p] = static_cast<int>(o.bit_errors.size());
    for (int t = 0; t < columns_; ++t) wrong_[c][p][at(t)] = wrong_at_column(o, t, columns_) ? 1 : 0;
}

// Must come after every add of the frame. The steps below read the active points and the kept
// outcomes before the configurations' own end_frame, which may move their lowest active point.
void paired_accounts::end_frame(const drawn_frame& f) {
    // The noise of this frame was drawn for the points from f.first_point on; a
    // configuration's own run would have drawn it from its lowest active point.
    if (one_stream_qam_)
        for (std::size_t c = 0; c < accounts_.size(); ++c)
            if (differs_from_[c] == 0 && accounts_[c]->min_point() > f.first_point) differs_from_[c] = f.curr_frame;
    // The frames decoded by both at a point, before this frame retires any.
    for (std::size_t c = 1; c < accounts_.size(); ++c)
        for (std::size_t p = 0; p < run_.ebn0.size(); ++p) {
            // A point that one of the two has retired carries an older mark and is left out, so
            // both sides of a paired count cover the same frames.
            if (decoded_at_[0][p] != f.curr_frame || decoded_at_[c][p] != f.curr_frame) continue;
            for (int t = 0; t < columns_; ++t)
                run_.counts[c][p][at(t)].add(wrong_[0][p][at(t)] != 0, wrong_[c][p][at(t)] != 0, iterations_[0][p],
                                             iterations_[c][p]);
        }
    accounting& leader = *accounts_.front();
    // The leader ends the frame before the others, which were set to follow it when the session
    // was built.
    leader.end_frame(f);
    for (std::size_t c = 1; c < accounts_.size(); ++c) accounts_[c]->end_frame(f);
    // The paired checkpoint is written at the leader's checkpoint frames and after all
    // configurations have ended the frame, so its next frame can agree with theirs. After frame
    // 1000 it says 1001.
    if (leader.checkpointed_at(f.curr_frame)) store(f.curr_frame + 1);
}

// The tables cover the points reached by the configuration that got furthest. max_point_comp is an
// index, so 4 means 5 points; the result is held to the number of points in the run.
void paired_accounts::store(int next_frame) {
    int decoded = 0;
    for (const accounting* a : accounts_) decoded = std::max(decoded, a->max_point_comp() + 1);
    run_.points_decoded = std::min(decoded, static_cast<int>(run_.ebn0.size()));
    write_compare_tables(run_);
    save_compare_checkpoint(checkpoint_file_, run_, next_frame);
}

void paired_accounts::finish(int next_frame) { store(next_frame); }

// ---------------------------------------------------------------------------

accounting& paired_configuration::account() {
    // The message type differs between the variant's simulations but the accounting type does not,
    // so callers need not know which one is held.
    return visit_sim(*this, [](auto& sim) -> accounting& { return sim.account(); });
}

// The factory keeps plain pointers to this configuration's code and simulation, so the
// configuration must stay alive and in place as long as a factory or a decoder made by it is used.
// Each call makes a new decoder.
decoder_factory paired_configuration::decoders() const {
    return std::visit(
        [this](const auto& sim) -> decoder_factory {
            using T = typename std::decay_t<decltype(*sim)>::message_type;
            const simulation<T>* s = sim.get();
            const run_code* c = &code;
            return [s, c]() -> std::unique_ptr<frame_decoder> {
                return std::make_unique<typed_decoder<T>>(*c, s->workspace());
            };
        },
        sim);
}

// The configurations point into files, so the vector must outlive them and must not grow or be
// reordered meanwhile.
std::vector<std::unique_ptr<paired_configuration>> begin_paired(const build_config& config,
                                                                std::vector<paired_file>& files, bool report) {
    std::vector<std::unique_ptr<paired_configuration>> configs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto c = std::make_unique<paired_configuration>();
        c->file = &files[i];
        if (report) std::printf("Configuration %zu of %zu: %s\n", i + 1, files.size(), files[i].name.c_str());
        c->source = std::make_unique<frame_source>(files[i].params);
        // The order is fixed by what refers to what: the source is needed to begin the run, and
        // the simulation needs both the source and the finished code. The code also decides
        // between double and int messages.
        c->code = begin_run(config, files[i].params, *c->source, &files[i].counters, report);
        if (c->code.floating_messages())
            c->sim = std::make_unique<simulation<double>>(c->code, files[i].params, files[i].counters, *c->source);
        else
            c->sim = std::make_unique<simulation<int>>(c->code, files[i].params, files[i].counters, *c->source);
        configs.push_back(std::move(c));
    }
    return configs;
}

// Position c - 1 of the result belongs to configuration c. The first is left out because its
// simulation is passed to the runners directly.
std::vector<decoder_factory> other_decoders(const std::vector<std::unique_ptr<paired_configuration>>& configs) {
    std::vector<decoder_factory> others;
    for (std::size_t c = 1; c < configs.size(); ++c) others.push_back(configs[c]->decoders());
    return others;
}

namespace {

template <class T>
int decode_paired(std::vector<std::unique_ptr<paired_configuration>>& configs, simulation<T>& first,
                  paired_accounts& feed, int requested) {
    const std::vector<decoder_factory> others = other_decoders(configs);
    const draw_plan many = plan_for(first, false);
    std::size_t workspaces = workspace_bytes(first.workspace());
    const std::size_t job =
        static_cast<std::size_t>(many.job_frames) * drawn_frame_bytes(first) * configs.size();
    for (std::size_t c = 1; c < configs.size(); ++c)
        workspaces += visit_sim(*configs[c], [](auto& sim) { return workspace_bytes(sim.workspace()); });
    const int threads = requested > 0 ? requested : default_threads(workspaces, job);
    const draw_plan plan = threads > 1 ? many : plan_for(first, true);
    const runner_setup<T> setup{first.code(), first.params(), first.layout(), first.workspace(), plan.site, &others};
    for (auto& c : configs) c->account().set_workers(threads);
    if (threads > 1) {
        thread_executor exec(threads, [&setup] { return make_runner(setup); });
        return run_frames_with(first, feed, exec, plan);
    }
    inline_executor exec(make_runner(setup));
    return run_frames_with(first, feed, exec, plan);
}

}  // namespace

// The set-up runs in dependent steps: configurations, empty records, records read back on a
// resume, accounting and simulations, and last the factories and the feed that refer to them.
paired_session::paired_session(const build_config& config, std::vector<paired_file>& files, const setup_role& role)
    : files_(files) {
    configs_ = begin_paired(config, files, role.outputs);
    run_ = empty_compare_run(files);
    const params_t& p0 = files.front().params;
    const std::string compare_file = compare_checkpoint_name(p0);
    // A resumed paired run goes on from its paired records.
    if (role.outputs && p0.f_num > 1) load_compare_checkpoint(compare_file, run_, p0.f_num);
    std::vector<accounting*> accounts;
    for (auto& c : configs_) {
        accounting& a = c->account();
        // The prefix and the leader are set before the simulation's set-up below.
        a.set_file_prefix(c->file->params.oname);
        if (!accounts.empty()) a.follow(accounts.front());
        accounts.push_back(&a);
        // The C library's generator is one for the process: seeded again here,
        // each configuration draws its BICM interleaver from the state its own
        // run starts from, and the frames start from the state after one draw.
        c->source->setseeds();
        visit_sim(*c, [&role](auto& sim) { sim.setup(role); });
    }
    others_ = other_decoders(configs_);
    // With a frame_block above 0 a block's streams depend on the seeds and the block number, so
    // noise drawn for extra points does not shift later blocks. With 0 all frames share one stream
    // and the departure has to be tracked.
    const bool one_stream_qam = configs_.front()->code.qam && p0.frame_block == 0;
    feed_ = std::make_unique<paired_accounts>(accounts, run_, compare_file, one_stream_qam);
}

// Status comes from the first configuration alone, so that several accounts do not write over one
// another.
void paired_session::set_live_status(bool on) { configs_.front()->account().set_live_status(on); }

void paired_session::set_workers(int threads) {
    for (auto& c : configs_) c->account().set_workers(threads);
}

// The first configuration is left out because decode_paired adds its workspace itself. The call
// inside the lambda is the free function, not this method.
std::size_t paired_session::workspace_bytes_of_others() {
    std::size_t bytes = 0;
    for (std::size_t c = 1; c < configs_.size(); ++c)
        bytes += visit_sim(*configs_[c], [](auto& sim) { return workspace_bytes(sim.workspace()); });
    return bytes;
}

// The configurations finish first and the paired records last, as paired_accounts requires. All of
// them finish even if one returns a stop status.
int paired_session::finish(int next_frame, bool summary) {
    int status = status_ok;
    for (auto& c : configs_) {
        const int s = visit_sim(*c, [next_frame](auto& sim) { return sim.finish(next_frame, false); });
        // The first status that is not ok is kept; later ones do not replace it.
        if (status == status_ok) status = s;
    }
    feed_->finish(next_frame);
    for (std::size_t c = 0; c < configs_.size(); ++c)
        if (feed_->differs_from(static_cast<int>(c)) > 0)
            std::printf("Configuration %zu (%s): its files differ from those of its own run from frame %d on (in one "
                        "stream the QAM noise is drawn for the points another configuration still simulates).\n",
                        c + 1, files_[c].name.c_str(), feed_->differs_from(static_cast<int>(c)));
    // The status is 128 plus the signal's number, so 130 is reported as signal 2.
    if (status != status_ok)
        std::printf("Interrupted by signal %d: tables and checkpoints written; resume by giving the configurations' "
                    "checkpoints (<oname>resumed.txt) to --compare in the same order.\n",
                    status - 128);
    // Standard output is flushed before the summary goes to standard error, so the two come out in
    // order when both lead to the same place.
    std::fflush(stdout);
    if (summary) {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            std::fprintf(stderr, "Configuration %zu of %zu: %s\n", i + 1, files_.size(), files_[i].name.c_str());
            print_summary(files_[i].params, files_[i].counters);
        }
        std::fputs(compare_summary(run_).c_str(), stderr);
        std::fflush(stderr);
    }
    return status;
}

namespace {

template <class T>
int decode_paired(paired_session& session, simulation<T>& first, int requested) {
    // The thread count depends on memory, and the memory on the size of a job, so the plan for
    // many threads is made first. It is dropped again if one thread is the outcome.
    const draw_plan many = plan_for(first, false);
    const std::size_t workspaces = workspace_bytes(first.workspace()) + session.workspace_bytes_of_others();
    // An estimate of one job's bytes: its frames times the size of a drawn frame, counted once per
    // configuration.
    const std::size_t job =
        static_cast<std::size_t>(many.job_frames) * drawn_frame_bytes(first) * session.configurations();
    const int threads = requested > 0 ? requested : default_threads(workspaces, job);
    // For one thread the plan is made anew, with the pipeline drawing and one frame a job.
    const draw_plan plan = threads > 1 ? many : plan_for(first, true);
    // Holds references to the first simulation and to the session's factories, and the executor's
    // lambda refers to it in turn, so it is declared before the executor and outlives it.
    const runner_setup<T> setup{first.code(), first.params(), first.layout(), first.workspace(), plan.site,
                                &session.others()};
    session.set_workers(threads);
    if (threads > 1) {
        thread_executor exec(threads, [&setup] { return make_runner(setup); });
        return run_frames_with(first, session.accounts(), exec, plan);
    }
    inline_executor exec(make_runner(setup));
    return run_frames_with(first, session.accounts(), exec, plan);
}

}  // namespace

int run_paired(const build_config& config, std::vector<paired_file>& files, int threads, bool live_status,
               bool summary) {
    // Declared first, so that it lives through the set-up, the decoding and the finish.
    const stop_signals on_signals;
    // Comes before the session, so that files that do not belong together are refused before
    // anything is set up.
    check_paired_files(files, config.float_messages);
    paired_session session(config, files);
    session.set_live_status(live_status);
    // Decoding returns the first frame not accounted: one past the last frame after a full run, an
    // earlier one after a stop signal. The checkpoints written by finish resume there.
    const int next_frame =
        session.with_first([&session, threads](auto& first) { return decode_paired(session, first, threads); });
    return session.finish(next_frame, summary);
}

}  // namespace vardek
