#include "driver/drawing.hpp"

#include "channel/modulate.hpp"
#include "common/myservs.hpp"
#include "common/records.hpp"
#include "construction/encoder.hpp"
#include "decoders/vector_stage.hpp"
#include "driver/transmission.hpp"

namespace vardek {

std::span<const double> drawn_frame::point_noise(int curr_point) const {
    const auto per_point = static_cast<std::size_t>(draws_per_point);
    return std::span<const double>(channel_noise)
        .subspan(static_cast<std::size_t>(curr_point - first_point) * per_point, per_point);
}

frame_source::frame_source(const params_t& p)
    : lfsr_seed_(p.lfsr_seed),
      unif_seed_(p.unif_seed),
      lfsr_sel_(p.lfsr_sel),
      unif_sel_(p.unif_sel),
      rndseedlfsr_{&lfsr_seed_, &lfsr_sel_, &caches_},
      rndseedunif_{&unif_seed_, &unif_sel_, &caches_} {}

void frame_source::setseeds() {
    setseed(rndseedunif_);
    setseed(rndseedlfsr_);
}

std::vector<int> frame_source::draw_interleaver(int N) { return generateRandomInterleave(N, rndseedunif_); }

void frame_source::shape(drawn_frame& f, const drawing_layout& layout) {
    f.uncodedK = myalloc<int>(layout.K, "main", "uncodedK");
    f.uncodedN = myalloc<int>(layout.N, "main", "uncodedN");
    f.coded = myalloc<int>(layout.N, "main", "coded");
    if (layout.bicm) f.coded_tx = myalloc<int>(layout.N, "main", "coded");
    f.noise = myalloc<double>(layout.N, "main", "noise");
    f.packed_uncodedN = myalloc<std::uint64_t>((static_cast<long long>(layout.N) + 63) / 64, "main", "uncodedN");
    if (layout.qam) f.channel_noise.reserve(static_cast<std::size_t>(layout.qam_draws) * layout.max_point);
}

void frame_source::draw(drawn_frame& f, int curr_frame, int first_point, const drawing_layout& layout,
                        std::span<const int> index_g, std::span<const int> index_b, std::span<const int> interleaver) {
    f.curr_frame = curr_frame;
    draw_information_bits(f.uncodedK, f.uncodedN, index_g, rndseedlfsr_, layout.use_drawn_bits, layout.redraw_all_zero);
    set_frozen_bits(f.uncodedN, index_b);
    vector_pack_bits(f.uncodedN.data(), f.uncodedN.size(), f.packed_uncodedN.data());
    encode(f.uncodedN, f.coded, layout.N);
    if (layout.bicm) interleave_into<int>(f.coded_tx, f.coded, interleaver, layout.N);
    f.first_point = first_point;
    f.draws_per_point = layout.qam_draws;
    if (layout.qam) {
        const int points = layout.max_point > first_point ? layout.max_point - first_point : 0;
        f.channel_noise.resize(static_cast<std::size_t>(layout.qam_draws) * static_cast<std::size_t>(points));
        draw_channel_noise(f.channel_noise, rndseedunif_);
    } else {
        draw_noise(f.noise, rndseedunif_);
    }
    f.lfsr_after = lfsr_seed_;
    f.unif_after = unif_seed_;
}

}  // namespace vardek
