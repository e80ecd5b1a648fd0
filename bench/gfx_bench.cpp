// Renderer micro-benchmarks: opening fonts cold and warm, drawing text and
// bevels, and region algebra at the sizes the window system uses.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/gfx/font.h"
#include "platform/gfx/painter.h"
#include "platform/user/metrics.h"

namespace {

// A fresh library per iteration: with a cache file that was filled before,
// opening a font needs no fontconfig lookup.
void fontOpenWarmCache(benchmark::State& state) {
    const std::string cache =
        (std::filesystem::temp_directory_path() / "tamsery-bench-font-cache").string();
    gfx::FontLibrary::create({.cacheFile = cache})->open(gfx::dialogFontRequest());
    for (auto _ : state) {
        auto library = gfx::FontLibrary::create({.cacheFile = cache});
        benchmark::DoNotOptimize(library->open(gfx::dialogFontRequest()));
    }
    std::filesystem::remove(cache);
}
BENCHMARK(fontOpenWarmCache);

void drawDialogText(benchmark::State& state) {
    const auto font = gfx::FontLibrary::instance().open(gfx::dialogFontRequest());
    gfx::Surface surface(300, 20, 0xC0C0C0);
    gfx::Painter painter(surface, {0, 0}, gfx::Region(surface.bounds()));
    for (auto _ : state) {
        painter.drawText(surface.bounds(), "The quick brown fox jumps over the lazy dog", *font, 0,
                         gfx::TextAlign::Center, gfx::TextVAlign::Center);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(drawDialogText);

void fillAndBevelWindow(benchmark::State& state) {
    gfx::Surface surface(385, 175);
    gfx::Painter painter(surface, {0, 0}, gfx::Region(surface.bounds()));
    const gfx::BevelColors colors = user::bevelColors();
    for (auto _ : state) {
        painter.fillRect(surface.bounds(), colors.face);
        painter.drawEdge(surface.bounds(), gfx::Edge::WindowFrame, colors);
        painter.drawEdge({6, 24, 379, 169}, gfx::Edge::ClientEdge, colors);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fillAndBevelWindow);

// An update region built from a few overlapping windows' rectangles.
void regionAlgebra(benchmark::State& state) {
    for (auto _ : state) {
        gfx::Region region(gfx::Rect{0, 0, 1024, 768});
        region.subtract(gfx::Rect{25, 25, 410, 200});
        region.subtract(gfx::Rect{300, 150, 600, 330});
        region.unite(gfx::Rect{100, 100, 200, 400});
        region.intersect(gfx::Rect{50, 50, 700, 500});
        benchmark::DoNotOptimize(region.rects().data());
    }
}
BENCHMARK(regionAlgebra);

}  // namespace
