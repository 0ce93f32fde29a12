// Load and save of in-memory RR images: a realistic file and one near the
// format's limits.
#include <benchmark/benchmark.h>

#include "capture.h"
#include "registry/registry.h"
#include "rrfile/container.h"
#include "samples.h"

namespace {

// The realistic file (0), the large file (1), and the large file with a zero
// byte in every name (2: every car is written anew).
fixture::RrSpec withZeroInEveryName(fixture::RrSpec spec) {
  for (auto& train : spec.trains) {
    for (auto& car : train.cars) car.name.insert(car.name.size() / 2, 1, '\0');
  }
  return spec;
}

const std::vector<std::byte>& image(std::int64_t which) {
  static const auto realistic = fixture::writeRr(fixture::realisticSpec());
  static const auto big = fixture::writeRr(fixture::largeSpec(2000, 1000));
  static const auto zeros = fixture::writeRr(withZeroInEveryName(fixture::largeSpec(2000, 1000)));
  return which == 2 ? zeros : which == 1 ? big : realistic;
}

// Argument 1 of each: 0 for cars decoded into records, 1 for cars left in
// the loaded bytes (what carshufl does).
CarStorage storageOf(const benchmark::State& state) {
  return state.range(1) != 0 ? CarStorage::inPlace : CarStorage::decoded;
}

void loadImage(benchmark::State& state) {
  const auto& bytes = image(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fixture::resetState();
    state.ResumeTiming();
    benchmark::DoNotOptimize(loadRrImage(bytes, "BENCH.RR", storageOf(state)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  fixture::resetState(false);
}

void saveImage(benchmark::State& state) {
  const auto& bytes = image(state.range(0));
  fixture::resetState();
  loadRrImage(bytes, "BENCH.RR", storageOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(saveRrImage());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  fixture::resetState(false);
}

}  // namespace

BENCHMARK(loadImage)->ArgNames({"large", "inPlace"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(saveImage)->ArgNames({"large", "inPlace"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
