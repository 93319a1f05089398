/*
 * Implements the token bucket. Each public call first refills tokens from the milliseconds elapsed
 * on the injected clock, then reads the count or spends one token.
 */
#include "accounts/attemptthrottle.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

AttemptThrottle::AttemptThrottle(int burst, qint64 refillMs)
    : m_burst(std::max(1, burst))
    , m_refillMs(std::max<qint64>(1, refillMs))
    , m_tokens(m_burst)
    , m_clock(monotonicMs)
{
}

void AttemptThrottle::setClock(std::function<qint64()> clock)
{
    m_clock = clock ? std::move(clock) : std::function<qint64()>(monotonicMs);
    // Forgets the last reading, so the first value from the new clock starts fresh and a jump
    // between the two clocks credits nothing.
    m_last = -1;
}

void AttemptThrottle::refill()
{
    const qint64 now = m_clock();
    // Nothing is added on the first reading (m_last is -1) or when the clock has not moved
    // forward. Example: 15000 ms at refillMs 30000 adds 0.5, capped at burst.
    if (m_last >= 0 && now > m_last)
        m_tokens = std::min<double>(m_burst, m_tokens + double(now - m_last) / double(m_refillMs));
    m_last = now;
}

bool AttemptThrottle::allowed()
{
    refill();
    return m_tokens >= 1.0;
}

void AttemptThrottle::noteFailure()
{
    refill();
    m_tokens = std::max(0.0, m_tokens - 1.0);
}

qint64 AttemptThrottle::waitMs()
{
    refill();
    // Example: tokens 0.4 with refillMs 30000 gives 0.6 × 30000 = 18000, plus 1 to cover the
    // truncation, so 18001 ms.
    return m_tokens >= 1.0 ? 0 : qint64((1.0 - m_tokens) * double(m_refillMs)) + 1;
}
