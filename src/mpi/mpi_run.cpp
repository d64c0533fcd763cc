/*
 * Runs one simulation over all ranks of an MPI job, with rank 0 in lead_main and the others in
 * follow_main. Rank 0 parses the command line and reads the files, then broadcasts a header, the
 * file bytes, a go status, the information set and finally the end status. Before the end status,
 * the threads of all ranks serve the jobs that rank 0's pipeline hands out. Collective calls are
 * matched by order alone, so both sides must make them in the same sequence, on failure paths too.
 * The flag started records whether go has been sent, which decides how a failing rank 0 closes the
 * sequence.
 */
#include "mpi/mpi_run.hpp"

#include <mpi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/myservs.hpp"
#include "common/records.hpp"
#include "driver/entry.hpp"
#include "driver/simulation.hpp"
#include "driver/stop_signals.hpp"
#include "engine/paired_run.hpp"
#include "engine/run.hpp"
#include "mpi/mpi_executor.hpp"

namespace vardek {
namespace {

template <class V>
void broadcast(V& v) {
    // Sends the object's raw bytes from rank 0 and overwrites v on the other ranks, so V must be
    // trivially copyable and laid out alike on every rank.
    MPI_Bcast(&v, static_cast<int>(sizeof v), MPI_BYTE, 0, MPI_COMM_WORLD);
}

void broadcast_ints(std::vector<int>& v) {
    // The length is not sent: each receiver must have sized v to rank 0's length before the call.
    MPI_Bcast(v.data(), static_cast<int>(v.size()), MPI_INT, 0, MPI_COMM_WORLD);
}

// ---------------------------------------------------------------------------
// The start of the job: what rank 0 broadcasts before the run.

struct run_header {
    // The fields have fixed widths because the header travels as raw bytes.
    std::int32_t status = 0;  // not 0: every rank ends with it at once
    std::int32_t done = 0;    // the command line was answered without a run
    std::int32_t threads = 1;
    std::int32_t draws = 0;   // sequential_draws
    std::int32_t files = 1;   // parameter files: more than one for a paired run (--compare)
};

// A --draws=send|replay option (for measurements of the one-stream layout) taken out of argv.
std::vector<const char*> take_draws_option(int argc, char** argv, sequential_draws& draws, bool& bad) {
    // Any other argument beginning with --draws sets bad and is dropped as well, so the general
    // parser sees none of them. If the option is repeated, the last valid one counts.
    std::vector<const char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--draws=send") draws = sequential_draws::send;
        else if (a == "--draws=replay") draws = sequential_draws::replay;
        else if (a.starts_with("--draws")) bad = true;
        else rest.push_back(argv[i]);
    }
    return rest;
}

// The parameter file from the broadcast bytes, read as vardek reads a file.
void parse_bytes(std::vector<char>& bytes, params_t& p, counters_t& c, bool float_build, bool quiet,
                 std::string_view file_name = {}) {
    // The stream reads the vector in place, so bytes must stay unchanged until fp closes at the
    // return. fmemopen may refuse a length of zero.
    file_ptr fp(fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "r"));
    if (!fp) fp = file_ptr(std::tmpfile());  // an empty file: reading it fails as a file's read does
    if (quiet) {
        get_params(fp.get(), p, c, float_build, true);
        return;
    }
    read_parameter_stream(fp.get(), p, c, float_build, file_name);
}

// Every rank's decoding threads, each a thread_address; gathered on rank 0.
std::vector<thread_address> gather_threads(int threads, int ranks) {
    // Only rank 0 receives the counts. Elsewhere they stay zero and the list is empty, but the
    // call must still be made because the gather is collective. Counts 2 and 3 give (0,0), (0,1),
    // (1,0), (1,1), (1,2).
    std::vector<int> counts(static_cast<std::size_t>(ranks), 0);
    MPI_Gather(&threads, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<thread_address> all;
    for (int r = 0; r < ranks; ++r)
        for (int t = 0; t < counts[static_cast<std::size_t>(r)]; ++t) all.push_back({r, t});
    return all;
}

// The slot number of the first thread of a rank, in gather order.
int first_slot(int threads) {
    // The exclusive scan gives each rank the sum of the threads on the ranks below it: with counts
    // 2, 3 and 4, rank 2 gets 5 and its threads take slots 5 to 8. MPI leaves rank 0's result
    // undefined, hence the explicit 0. A slot is thus the thread's index in the list from
    // gather_threads.
    int before = 0;
    MPI_Exscan(&threads, &before, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank == 0 ? 0 : before;
}

// The information set, found by rank 0 from the reliability table, to every rank.
void broadcast_information_set(std::vector<int>& index_g, std::vector<int>& index_b) {
    broadcast_ints(index_g);
    broadcast_ints(index_b);
}

// Rank 0's part once the parameters are read: the run of vardek with the frame
// pipeline over every rank's threads.
template <class T>
int lead_run(run_code& code, params_t& p, counters_t& counters, frame_source& source, int threads, int ranks,
             sequential_draws draws, bool live_status, bool summary, bool& started) {
    simulation<T> sim(code, p, counters, source);
    sim.setup();
    sim.account().set_live_status(live_status);
    // go is sent only after the set-up has succeeded, since the others wait for it and enter the
    // run on status_ok. Setting started right after it keeps lead_main from sending a second go if
    // something fails later.
    std::int32_t go = status_ok;
    broadcast(go);
    started = true;
    broadcast_information_set(code.index_g, code.index_b);
    // The scan comes before the gather here and in the other lead and follow functions; swapping
    // them on one side would mismatch the collective calls.
    const int slot0 = first_slot(threads);
    std::vector<thread_address> all = gather_threads(threads, ranks);
    const draw_plan plan = plan_for(sim, false, draws == sequential_draws::replay);
    const runner_setup<T> setup{code, p, sim.layout(), sim.workspace(), plan.site};
    std::vector<std::jthread> pool;
    // t is captured by value because it changes while the threads start. setup is captured by
    // reference and outlives the pool, being declared before it.
    for (int t = 0; t < threads; ++t) pool.emplace_back([&setup, t, slot0] { serve_jobs(setup, t, slot0 + t); });
    // Where the pipeline draws, the frames exist on rank 0 alone and have to travel with the jobs;
    // otherwise the workers draw them.
    mpi_executor exec(std::move(all), threads, plan.site == draw_site::pipeline, code.qam);
    int next_frame = 0;
    try {
        next_frame = run_frames(sim, exec, plan);
    } catch (...) {
        // The serving threads leave on the stop job, so it must go out before unwinding joins the
        // local pool; without it the join would not return.
        exec.stop_all();
        throw;
    }
    exec.stop_all();
    // Rank 0's threads refer to sim through setup, so they are joined before finish works on it.
    pool.clear();  // joins
    const int status = sim.finish(next_frame);
    if (summary) print_summary(p, counters);
    return status;
}

// Another rank: the same set-up without a line or a file, then its decoding threads.
template <class T>
void follow_run(run_code& code, params_t& p, counters_t& counters, frame_source& source, int threads, int ranks,
                sequential_draws draws) {
    // Sized from the parameters this rank has parsed, then filled from rank 0 before setup, which
    // is given the sets.
    std::vector<int> index_g(static_cast<std::size_t>(p.K));
    std::vector<int> index_b(static_cast<std::size_t>(p.N - p.K));
    broadcast_information_set(index_g, index_b);
    simulation<T> sim(code, p, counters, source);
    sim.setup({false, index_g, index_b});
    const int slot0 = first_slot(threads);
    (void)gather_threads(threads, ranks);
    // Worked out locally rather than received: it rests on the same parameters and draws option as
    // on rank 0, and its site must agree with what rank 0's executor sends.
    const draw_plan plan = plan_for(sim, false, draws == sequential_draws::replay);
    const runner_setup<T> setup{code, p, sim.layout(), sim.workspace(), plan.site};
    std::vector<std::jthread> pool;
    // The calling thread serves as thread 0, so only threads - 1 are started: with 4 threads, t
    // runs from 1 to 3. The call below returns at the stop job, and the pool is then joined on
    // leaving.
    for (int t = 1; t < threads; ++t) pool.emplace_back([&setup, t, slot0] { serve_jobs(setup, t, slot0 + t); });
    serve_jobs(setup, 0, slot0);
}

// The threads and executor of a run over every rank, for a paired run.
template <class T>
int lead_paired_frames(paired_session& session, simulation<T>& first, int threads, int ranks,
                       sequential_draws draws) {
    const run_code& code = first.code();
    // Copies, because broadcast_ints takes a non-const vector and code is const here.
    std::vector<int> index_g = code.index_g;
    std::vector<int> index_b = code.index_b;
    broadcast_information_set(index_g, index_b);
    const int slot0 = first_slot(threads);
    std::vector<thread_address> all = gather_threads(threads, ranks);
    const draw_plan plan = plan_for(first, false, draws == sequential_draws::replay);
    const runner_setup<T> setup{code, first.params(), first.layout(), first.workspace(), plan.site, &session.others()};
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&setup, t, slot0] { serve_jobs(setup, t, slot0 + t); });
    mpi_executor exec(std::move(all), threads, plan.site == draw_site::pipeline, code.qam);
    // run_frames would set the count on the simulation's own accounting; here the session takes
    // it, and run_frames_with is called directly with the session's accounts.
    session.set_workers(exec.decoding_threads());
    int next_frame = 0;
    try {
        next_frame = run_frames_with(first, session.accounts(), exec, plan);
    } catch (...) {
        exec.stop_all();
        throw;
    }
    // After the stop jobs the pool's destructor can join on return, so the local threads are gone
    // before lead_paired finishes the session.
    exec.stop_all();
    return next_frame;
}

// Rank 0 of a paired run: every configuration set up, then the frames over every rank.
int lead_paired(const build_config& config, std::vector<paired_file>& files, int threads, int ranks,
                sequential_draws draws, bool live_status, bool summary, bool& started) {
    // The session is built before go is sent, so a failure here can still reach the waiting ranks
    // as a status.
    paired_session session(config, files);
    session.set_live_status(live_status);
    std::int32_t go = status_ok;
    broadcast(go);
    started = true;
    // The lambda is generic because the first simulation may be for int or double messages.
    const int next_frame = session.with_first(
        [&](auto& first) { return lead_paired_frames(session, first, threads, ranks, draws); });
    return session.finish(next_frame, summary);
}

// Another rank of a paired run: every configuration set up quietly, then its decoding threads.
template <class T>
void follow_paired_frames(paired_session& session, simulation<T>& first, int threads, int ranks,
                          sequential_draws draws) {
    // The information set has already been received by follow_paired, so the next collective call
    // due is the scan, as on rank 0.
    const int slot0 = first_slot(threads);
    (void)gather_threads(threads, ranks);
    const draw_plan plan = plan_for(first, false, draws == sequential_draws::replay);
    const runner_setup<T> setup{first.code(), first.params(), first.layout(), first.workspace(), plan.site,
                                &session.others()};
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back([&setup, t, slot0] { serve_jobs(setup, t, slot0 + t); });
    serve_jobs(setup, 0, slot0);
}

void follow_paired(const build_config& config, std::vector<paired_file>& files, int threads, int ranks,
                   sequential_draws draws) {
    // The sizes come from the first file's parameters because rank 0 sends the first
    // configuration's sets.
    const params_t& p0 = files.front().params;
    std::vector<int> index_g(static_cast<std::size_t>(p0.K));
    std::vector<int> index_b(static_cast<std::size_t>(p0.N - p0.K));
    broadcast_information_set(index_g, index_b);
    paired_session session(config, files, {false, index_g, index_b});
    session.with_first([&](auto& first) { follow_paired_frames(session, first, threads, ranks, draws); });
}

// Every parameter file's bytes from rank 0 to the others.
void broadcast_files(std::vector<std::vector<char>>& bytes) {
    // The number of files must already agree, from the header. The sizes a receiver collects are
    // zeros that the first broadcast overwrites; resize then makes room for each file and changes
    // nothing on rank 0.
    std::vector<std::int64_t> sizes;
    for (const auto& b : bytes) sizes.push_back(static_cast<std::int64_t>(b.size()));
    MPI_Bcast(sizes.data(), static_cast<int>(sizes.size()), MPI_INT64_T, 0, MPI_COMM_WORLD);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i].resize(static_cast<std::size_t>(sizes[i]));
        MPI_Bcast(bytes[i].data(), static_cast<int>(bytes[i].size()), MPI_BYTE, 0, MPI_COMM_WORLD);
    }
}

int lead_main(int argc, char** argv, const build_config& config, int ranks) {
    sequential_draws draws = sequential_draws::automatic;
    bool bad_draws = false;
    const std::vector<const char*> args = take_draws_option(argc, argv, draws, bad_draws);
    run_header h;
    command_line c = parse_command_line(static_cast<int>(args.size()), args.data(), config);
    // Reported only when the parser found no error and gave no answer of its own, so an earlier
    // error keeps its status.
    if (bad_draws && c.status == status_ok && !c.done) {
        std::printf("Error: --draws takes send or replay\n");
        c.status = status_usage;
    }
    h.status = c.status;
    h.done = c.done ? 1 : 0;
    // Without a positive worker count each rank gets one thread. The number applies per rank: 4 on
    // 3 ranks makes 12 decoding threads.
    h.threads = c.workers > 0 ? c.workers : 1;
    h.draws = static_cast<std::int32_t>(draws);
    // Every file is read (and a paired run's files checked) before anything runs.
    const bool paired = !c.compare_files.empty();
    const std::vector<std::string> names = paired ? c.compare_files : std::vector<std::string>{c.param_file};
    std::vector<std::vector<char>> bytes(names.size());
    std::vector<paired_file> files(names.size());
    if (h.status == status_ok && !c.done) {
        try {
            for (std::size_t i = 0; i < names.size(); ++i) {
                files[i].name = names[i];
                bytes[i] = read_whole_file(names[i], "r", "main");
                parse_bytes(bytes[i], files[i].params, files[i].counters, config.float_messages, false, names[i]);
            }
            if (paired) check_paired_files(files, config.float_messages);
        } catch (const vardek_error& e) {
            std::fputs(e.message().c_str(), stdout);
            // The error is kept for the header instead of being returned at once: the other ranks
            // are waiting for that broadcast.
            h.status = e.status();
        }
    }
    h.files = static_cast<std::int32_t>(names.size());
    broadcast(h);
    // Mirrors the test in follow_main, so all ranks leave at this point with no further collective
    // call.
    if (h.status != status_ok || h.done != 0) return h.status;
    broadcast_files(bytes);

    const stop_signals on_signals;
    bool started = false;
    int status = status_ok;
    try {
        const bool live = !c.quiet && ::isatty(STDERR_FILENO) == 1;
        if (paired) {
            status = lead_paired(config, files, h.threads, ranks, draws, live, !c.quiet, started);
        } else {
            params_t& p = files.front().params;
            counters_t& counters = files.front().counters;
            frame_source source(p);
            run_code code = begin_run(config, p, source, &counters);
            status = code.floating_messages()
                         ? lead_run<double>(code, p, counters, source, h.threads, ranks, draws, live, !c.quiet, started)
                         : lead_run<int>(code, p, counters, source, h.threads, ranks, draws, live, !c.quiet, started);
        }
    } catch (const vardek_error& e) {
        std::fputs(e.message().c_str(), stdout);
        status = e.status();
    }
    std::fflush(stdout);
    // The end status is sent in either case. After a failed set-up the others receive it twice,
    // once as go and once as end; after a failure in the frames they receive it once, because go
    // has already been sent.
    std::int32_t end = status;
    if (!started) broadcast(end);  // the others wait for the start: they end with this status
    broadcast(end);
    return status;
}

int follow_main(const build_config& config, int ranks) {
    run_header h;
    broadcast(h);
    if (h.status != status_ok || h.done != 0) return h.status;
    std::vector<std::vector<char>> bytes(static_cast<std::size_t>(h.files));
    broadcast_files(bytes);
    const stop_signals on_signals;  // a signal to the job ends it at rank 0's next frame boundary
    std::vector<paired_file> files(bytes.size());
    std::int32_t go = status_ok;
    broadcast(go);
    if (go != status_ok) {
        // Takes part in rank 0's end broadcast, which follows a failed go too; returning without
        // it would leave the calls unmatched.
        broadcast(go);
        return go;
    }
    try {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            parse_bytes(bytes[i], files[i].params, files[i].counters, config.float_messages, true);
        const auto draws = static_cast<sequential_draws>(h.draws);
        if (files.size() > 1) {
            follow_paired(config, files, h.threads, ranks, draws);
        } else {
            params_t& p = files.front().params;
            counters_t& counters = files.front().counters;
            frame_source source(p);
            run_code code = begin_run(config, p, source, &counters, false);
            if (code.floating_messages()) follow_run<double>(code, p, counters, source, h.threads, ranks, draws);
            else follow_run<int>(code, p, counters, source, h.threads, ranks, draws);
        }
    } catch (const vardek_error& e) {
        // What rank 0 has read and set up without a fault cannot fail here but for
        // the machine (memory): the job ends.
        std::fputs(e.message().c_str(), stdout);
        // MPI_Abort need not flush standard output, so the message is pushed out first.
        std::fflush(stdout);
        MPI_Abort(MPI_COMM_WORLD, e.status());
    }
    // The initial value is overwritten by rank 0's status, so this rank returns the status of the
    // whole run.
    std::int32_t end = status_ok;
    broadcast(end);
    return end;
}

}  // namespace

int run_mpi_main(int argc, char** argv, const build_config& config) {
    int provided = 0;
    // The full thread level is requested because the decoding threads of a rank take and answer
    // jobs concurrently, on rank 0 beside the pipeline's own transport.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // MPI orders the thread levels as increasing constants, so a smaller value means weaker
    // support. MPI is already initialized at this point and has to be finalized before returning.
    if (provided < MPI_THREAD_MULTIPLE) {
        if (rank == 0) std::printf("Error: the MPI library does not offer MPI_THREAD_MULTIPLE\n");
        MPI_Finalize();
        return status_usage;
    }
    if (rank == 0 && config.float_messages && !answers_without_run(argc, argv))
        std::printf("WARNING FLOAT MODE ENABLED!\n");
    build_config mpi_config = config;
    mpi_config.one_thread_per_process = true;
    // Both branches make their last broadcast, if any, before returning, so MPI_Finalize below
    // comes after all communication of the run.
    const int status = rank == 0 ? lead_main(argc, argv, mpi_config, ranks) : follow_main(mpi_config, ranks);
    std::fflush(stdout);
    MPI_Finalize();
    return status;
}

}  // namespace vardek
