/*
 * Takes a run from the command line, or from parameters already read, to its exit status. Control
 * goes from run_main, which reads the parameter files, through run_simulation, which chooses int
 * or double messages, to run_on_threads, which sets up the simulation, picks a thread count, a
 * draw plan and an executor, and finishes the run. A paired run leaves this path at run_main. The
 * frame loop itself is a frame_pipeline that reaches the streams and the accounting through two
 * thin adapters. setup() comes before the plan, whose estimates read the simulation's layout.
 */
#include "engine/run.hpp"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "common/myservs.hpp"
#include "driver/entry.hpp"
#include "driver/params.hpp"
#include "driver/stop_signals.hpp"
#include "engine/paired_run.hpp"
#include "engine/thread_executor.hpp"
#include "results/summary.hpp"

namespace vardek {
namespace {

template <class V>
std::size_t bytes_of(const V& v) {
    // Counts the capacity, not the size, since reserved memory is held whether it is used or not:
    // a vector<int> of size 10 and capacity 16 counts 64 bytes with a 4-byte int. The container
    // object itself is left out.
    return v.capacity() * sizeof(typename V::value_type);
}

// The run's streams, drawn for its code and layout.
class source_stream final : public frame_stream {
public:
    // Stores references only, so source, layout and code must outlive the stream.
    source_stream(frame_source& source, const drawing_layout& layout, const run_code& code)
        : source_(source), layout_(layout), code_(code) {}
    void shape(drawn_frame& f) override { frame_source::shape(f, layout_); }
    void draw(drawn_frame& f, int frame, int first_point) override {
        source_.draw(f, frame, first_point, layout_, code_.index_g, code_.index_b, code_.interleaver);
    }
    source_state snapshot() const override { return source_.snapshot(); }
    void restore(const source_state& s) override { source_.restore(s); }

private:
    frame_source& source_;
    const drawing_layout& layout_;
    const run_code& code_;
};

// Feeds an ordinary run's single accounting. The configuration index passed to add is dropped,
// because configurations() keeps its default of 1.
class accounting_feed final : public frame_accounts {
public:
    explicit accounting_feed(accounting& a) : a_(a) {}
    int min_point() const override { return a_.min_point(); }
    void add(const decoding_outcome& o, const drawn_frame& f, int) override { a_.add(o, f); }
    void end_frame(const drawn_frame& f) override { a_.end_frame(f); }
    int interrupted() const override { return a_.interrupted(); }

private:
    accounting& a_;
};

template <class T>
int run_on_threads(run_code& code, params_t& p, counters_t& counters, frame_source& source, int requested,
                   bool live_status) {
    simulation<T> sim(code, p, counters, source);
    sim.setup();
    sim.account().set_live_status(live_status);
    // The plan for several threads comes first because the default thread count needs the bytes of
    // one job: 16 frames of 50,000 bytes would make a job of 800,000.
    const draw_plan many = plan_for(sim, false);
    const std::size_t job = static_cast<std::size_t>(many.job_frames) * drawn_frame_bytes(sim);
    // A positive request is taken as it is; otherwise the count is worked out from the memory that
    // a workspace and a job take.
    const int threads = requested > 0 ? requested : default_threads(workspace_bytes(sim.workspace()), job);
    // One thread gets a plan of its own, made with the one_thread fact set, so the job size
    // estimated above is not carried over.
    const draw_plan plan = threads > 1 ? many : plan_for(sim, true);
    const runner_setup<T> setup{code, p, sim.layout(), sim.workspace(), plan.site};
    int next_frame = 0;
    if (threads > 1) {
        // The factory refers to setup, which is declared outside this block and so outlives the
        // executor. Leaving the block destroys the executor and joins its worker threads before
        // finish runs.
        thread_executor exec(threads, [&setup] { return make_runner(setup); });
        next_frame = run_frames(sim, exec, plan);
    } else {
        inline_executor exec(make_runner(setup));
        next_frame = run_frames(sim, exec, plan);
    }
    return sim.finish(next_frame);
}

}  // namespace

template <class T>
std::size_t drawn_frame_bytes(simulation<T>& sim) {
    // Shapes a scratch frame and measures it. No source object is involved, so the run's streams
    // do not move.
    drawn_frame shaped;
    frame_source::shape(shaped, sim.layout());
    return frame_bytes(shaped, sim.params().max_point, sim.params().max_iter);
}
// The template bodies are in this source file, so other source files can link only the
// instantiations listed here, for int and double. Another message type would need its own line.
template std::size_t drawn_frame_bytes<int>(simulation<int>&);
template std::size_t drawn_frame_bytes<double>(simulation<double>&);

template <class T>
std::size_t workspace_bytes(const frame_workspace<T>& ws) {
    const decoder_workspace<T>& d = ws.decoder;
    return bytes_of(d.left) + bytes_of(d.right) + bytes_of(d.temp) + bytes_of(d.schedule.left_temp) +
           bytes_of(d.schedule.right_temp) + bytes_of(d.prefix.left_temp) + bytes_of(d.prefix.right_temp) +
           bytes_of(ws.llr_ch) + bytes_of(ws.llr_tx) + bytes_of(ws.llr_in) + bytes_of(ws.dec) + bytes_of(ws.channelX) +
           bytes_of(ws.left_negative) + bytes_of(ws.decodedK) + 4 * bytes_of(ws.llr_in);  // stopping buffers
}
template std::size_t workspace_bytes<int>(const frame_workspace<int>&);
template std::size_t workspace_bytes<double>(const frame_workspace<double>&);

std::size_t frame_bytes(const drawn_frame& f, int points, int max_iter) {
    // Outcomes are counted as one int for each point and iteration, so 10 points and 50 iterations
    // add 2000 bytes with a 4-byte int. Both factors are widened first so that the product is not
    // formed in int.
    return bytes_of(f.uncodedK) + bytes_of(f.uncodedN) + bytes_of(f.coded) + bytes_of(f.coded_tx) + bytes_of(f.noise) +
           bytes_of(f.channel_noise) + static_cast<std::size_t>(points) * static_cast<std::size_t>(max_iter) * sizeof(int);
}

template <class T>
draw_plan plan_for(simulation<T>& sim, bool one_thread, bool replay) {
    const params_t& p = sim.params();
    draw_facts facts;
    facts.qam = sim.code().qam;
    facts.frame_block = p.frame_block;
    facts.rewindable = sim.source().rewindable();
    facts.replay = replay;
    facts.one_thread = one_thread;
    // frame_bytes includes the coded bits and the noise, record_bytes does not: with K = 512, 10
    // points, 50 iterations and a 4-byte int the record is 2048 + 2000 = 4048 bytes.
    facts.frame_bytes = drawn_frame_bytes(sim);
    // A frame a worker drew leaves its information bits and outcomes in the job.
    facts.record_bytes = static_cast<std::size_t>(p.K) * sizeof(int) +
                         static_cast<std::size_t>(p.max_point) * static_cast<std::size_t>(p.max_iter) * sizeof(int);
    return plan_draws(facts);
}
template draw_plan plan_for<int>(simulation<int>&, bool, bool);
template draw_plan plan_for<double>(simulation<double>&, bool, bool);

template <class T>
int run_frames(simulation<T>& sim, executor& exec, const draw_plan& plan) {
    // The count is the one the executor reports; the MPI executor reports rank 0's threads, not
    // those of the whole job.
    sim.account().set_workers(exec.decoding_threads());
    accounting_feed feed(sim.account());
    return run_frames_with(sim, feed, exec, plan);
}

template <class T>
int run_frames_with(simulation<T>& sim, frame_accounts& accounts, executor& exec, const draw_plan& plan) {
    const params_t& p = sim.params();
    source_stream stream(sim.source(), sim.layout(), sim.code());
    // Holds references to stream and accounts. Being declared after stream, it is destroyed first.
    frame_pipeline pipeline(stream, accounts, exec, plan, p.f_num, p.max_frame, p.max_point);
    return pipeline.run();
}
template int run_frames_with<int>(simulation<int>&, frame_accounts&, executor&, const draw_plan&);
template int run_frames_with<double>(simulation<double>&, frame_accounts&, executor&, const draw_plan&);
template int run_frames<int>(simulation<int>&, executor&, const draw_plan&);
template int run_frames<double>(simulation<double>&, executor&, const draw_plan&);

void print_summary(const params_t& p, const counters_t& counters) {
    std::fputs(run_summary(p, counters).c_str(), stderr);
    std::fflush(stderr);
}

int run_simulation(const build_config& config, params_t& sim_par, counters_t& counters, int threads,
                   bool live_status, bool summary) {
    // Held from before the set-up until the return, so it spans the frames and the end of the run.
    const stop_signals on_signals;
    frame_source source(sim_par);
    run_code code = begin_run(config, sim_par, source, &counters);
    // The message type is chosen once here; the simulation, workspaces and runners below are all
    // instantiated for it.
    const int status = code.floating_messages()
                           ? run_on_threads<double>(code, sim_par, counters, source, threads, live_status)
                           : run_on_threads<int>(code, sim_par, counters, source, threads, live_status);
    // Depends on summary alone, not on status; an exception from the run skips it.
    if (summary) print_summary(sim_par, counters);
    return status;
}

int run_main(int argc, const char* const* argv, const build_config& config) {
    // --help, --version and --template answer without the run's first line, so
    // that the template can be used as it is written.
    if (config.float_messages && !answers_without_run(argc, argv)) std::printf("WARNING FLOAT MODE ENABLED!\n");
    const command_line c = parse_command_line(argc, argv, config);
    // done with status_ok means the command line has been answered and there is nothing to run, so
    // both cases leave before any file is read.
    if (c.status != status_ok || c.done) {
        std::fflush(stdout);
        return c.status;
    }
    // Under a file-size limit a write fails and is reported instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    int status = status_ok;
    try {
        const bool live = !c.quiet && ::isatty(STDERR_FILENO) == 1;
        if (!c.compare_files.empty()) {
            // Every file is read before anything runs.
            std::vector<paired_file> files(c.compare_files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                files[i].name = c.compare_files[i];
                read_parameter_file(files[i].name, files[i].params, files[i].counters, config.float_messages);
            }
            status = run_paired(config, files, c.workers, live, !c.quiet);
        } else {
            params_t sim_par;
            counters_t counters;
            read_parameter_file(c.param_file, sim_par, counters, config.float_messages);
            status = run_simulation(config, sim_par, counters, c.workers, live, !c.quiet);
        }
    } catch (const vardek_error& e) {
        // The handlers turn the error into a status instead of returning, so the flush below is
        // reached on these paths too.
        e.print(stdout);
        status = e.status();
    } catch (const std::bad_alloc&) {
        // Memory that no checked allocation asked for (a buffer growing on the way).
        std::fputs("Error in main: cannot allocate memory for the run\n", stdout);
        status = status_alloc;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace vardek
