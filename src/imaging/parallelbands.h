#pragma once

#include <functional>

// Splits pixel work across threads without ever waiting for a thread that is not free: the
// calling thread works too, and helpers start only on threads of the global pool that are idle at
// that moment. So it cannot stall when it runs on the pool's last free thread (QtConcurrent's
// blocking map, in Qt 6.4, waits there until some other task ends).
namespace ParallelBands {

// work(i) for every i in [0, count); returns when all have run.
void run(int count, const std::function<void(int)> &work);

// How many bands to cut `rows` rows of `pixels` pixels into: one below `minPixels`, else a few
// per thread, none thinner than `minRows`.
int bandsFor(int rows, long long pixels, long long minPixels = 1'000'000, int minRows = 16);

} // namespace ParallelBands
