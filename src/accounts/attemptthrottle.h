#pragma once

#include <QtGlobal>

#include <functional>

// A token bucket over failed attempts: `burst` failures pass at once, then one more each
// `refillMs`. Guesses at a code or a PIN are slowed to that pace while a person who mistypes
// a few times never notices it. Success does not refill: a guesser could otherwise reset the
// bucket with one known code.
class AttemptThrottle
{
public:
    AttemptThrottle(int burst, qint64 refillMs);

    // False while no attempt is left; the caller refuses without checking.
    bool allowed();
    void noteFailure();
    // Milliseconds until the next attempt is allowed (0 when one is).
    qint64 waitMs();

    // Tests steer time through this (milliseconds, monotonic).
    void setClock(std::function<qint64()> clock);

private:
    void refill();

    int m_burst;
    qint64 m_refillMs;
    double m_tokens;
    qint64 m_last = -1;
    std::function<qint64()> m_clock;
};
