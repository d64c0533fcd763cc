// Decoding one frame at one point is a function of the drawn frame, the code
// and a worker's workspace: two workspaces on two threads, each decoding every
// drawn frame at every point in its own order, give exactly the outcomes of
// one workspace decoding them in frame order, for every decoding type.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "decoders/registry.hpp"
#include "driver/simulation.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::param_file;

constexpr int frames = 5;

bool same(const decoding_outcome& a, const decoding_outcome& b) {
    const stopping_record& s = a.stopping;
    const stopping_record& t = b.stopping;
    const vector_capture& v = a.vectors;
    const vector_capture& w = b.vectors;
    return a.point == b.point && a.bit_errors == b.bit_errors && a.last_iter == b.last_iter &&
           s.reason == t.reason && s.stop_iter == t.stop_iter && s.crc_checked == t.crc_checked &&
           s.went_on == t.went_on && s.crc_current == t.crc_current && s.crc_previous == t.crc_previous &&
           v.llr_in == w.llr_in && v.prior == w.prior && v.iterations == w.iterations && v.setup == w.setup &&
           v.final_out == w.final_out && v.decodedK == w.decodedK;
}

// Sets up a run in dir, draws the frames, and compares the three decodings.
template <class T>
void check_decodings(const param_file& pf, const build_config& config, const test::temp_dir& dir) {
    test::write_file(dir / "params.txt", pf.text(config.float_messages));
    const test::cwd_guard in_dir(dir.path());
    params_t p;
    counters_t counters;
    testing::internal::CaptureStdout();
    {
        file_ptr fp = myfopen("params.txt", "r", "test");
        get_params(fp.get(), p, counters, config.float_messages);
    }
    frame_source source(p);
    run_code code = begin_run(config, p, source);
    simulation<T> sim(code, p, counters, source);
    sim.setup();
    testing::internal::GetCapturedStdout();

    std::vector<drawn_frame> drawn(frames);
    for (int f = 0; f < frames; ++f) {
        frame_source::shape(drawn[static_cast<std::size_t>(f)], sim.layout());
        sim.source().draw(drawn[static_cast<std::size_t>(f)], f + 1, 0, sim.layout(), sim.code().index_g,
                          sim.code().index_b, sim.code().interleaver);
    }
    const int points = p.max_point;
    const auto index = [points](int f, int point) { return static_cast<std::size_t>(f * points + point); };

    std::vector<decoding_outcome> in_order(static_cast<std::size_t>(frames * points));
    frame_workspace<T> ws = sim.workspace();
    for (int f = 0; f < frames; ++f)
        for (int point = 0; point < points; ++point)
            decode_frame(sim.code(), drawn[static_cast<std::size_t>(f)], point, ws, in_order[index(f, point)]);

    // Each thread decodes everything on its own copy of the set-up workspace; the
    // second one backwards, so that nothing one decoding leaves behind can matter.
    std::vector<decoding_outcome> forwards(in_order.size());
    std::vector<decoding_outcome> backwards(in_order.size());
    const auto decode_all = [&](std::vector<decoding_outcome>& out, bool reverse) {
        frame_workspace<T> own = sim.workspace();
        for (int k = 0; k < frames * points; ++k) {
            const int j = reverse ? frames * points - 1 - k : k;
            const int f = j / points;
            decode_frame(sim.code(), drawn[static_cast<std::size_t>(f)], j % points, own,
                         out[static_cast<std::size_t>(j)]);
        }
    };
    {
        std::jthread one(decode_all, std::ref(forwards), false);
        std::jthread two(decode_all, std::ref(backwards), true);
    }
    int stops = 0;
    for (std::size_t k = 0; k < in_order.size(); ++k) {
        EXPECT_TRUE(same(forwards[k], in_order[k])) << "frame " << k / points << " point " << k % points;
        EXPECT_TRUE(same(backwards[k], in_order[k])) << "frame " << k / points << " point " << k % points;
        stops += in_order[k].stopping.reason != stop_reason::none ? 1 : 0;
    }
    if (!config.float_messages) {
        EXPECT_GT(stops, 0);  // the stopping state took part
    }
}

param_file run_of(const decoding_type_row& row) {
    param_file pf;
    pf.N = 64;
    pf.K = 32;
    pf.max_iter = 8;
    pf.max_point = 3;
    pf.ebn0_min = "1.0";
    pf.decoding_type = row.number;
    pf.stopping = 3;
    return pf;
}

void check_row(const decoding_type_row& row, param_file pf, const build_config& config) {
    SCOPED_TRACE("decoding type " + std::to_string(row.number));
    test::temp_dir dir;
    test::link_tables(dir.path());
    if (config.float_messages || row.messages == message_kind::floating)
        check_decodings<double>(pf, config, dir);
    else
        check_decodings<int>(pf, config, dir);
}

TEST(DecodingStep, SameOutcomesOnAnyThreadWithItsOwnWorkspace) {
    build_config with_vectors;
    with_vectors.frame_by_frame = true;
    with_vectors.save_hw_initial = true;
    with_vectors.save_details_en = true;
    for (const decoding_type_row& row : decoding_type_registry) check_row(row, run_of(row), with_vectors);
}

TEST(DecodingStep, SameOutcomesWithQamBicmAndInTheFloatingPointBuild) {
    for (const decoding_type_row& row : decoding_type_registry) {
        param_file qam = run_of(row);
        qam.QAM = 16;
        qam.BICM = 1;
        qam.ebn0_min = "4.0";
        qam.stopping = 5;
        check_row(row, qam, build_config{});
        if (offered(row, true)) check_row(row, run_of(row), float_build());
    }
}

}  // namespace
}  // namespace vardek
