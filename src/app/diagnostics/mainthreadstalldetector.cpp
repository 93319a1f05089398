/*
 * Watches the GUI thread from two sides. A 50 ms precise timer on that thread stamps each tick and
 * logs any gap over the threshold. A sampler thread checks the age of the last stamp, and once it
 * passes the stale limit it sends a real-time signal to the GUI thread. The handler copies return
 * addresses into one preallocated area; the sampler trims them to the interrupted frame and names
 * them through dladdr. Each stall is sampled once, and the sampler re-arms when ticks resume.
 */
#include "mainthreadstalldetector.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <ucontext.h>
#include <unistd.h>

namespace {

qint64 steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Preallocated capture area shared with the signal handler. Only one capture runs at a time
// (guarded by g_captureMutex on the sampler side), and the handler touches nothing but this.
constexpr int kRawFrames = 64;
// Written by the handler and read by the sampler. done is stored last with release order, so an
// acquire load that sees true also sees the frames, count and pc.
struct CaptureArea
{
    void *frames[kRawFrames];
    std::atomic<int> count{0};
    std::atomic<quintptr> pc{0};
    std::atomic<bool> done{false};
};
CaptureArea g_capture;
std::mutex g_captureMutex;
int g_signal = 0;

// Runs on the interrupted GUI thread. errno is restored because the interrupted code may rely on
// it. The program counter is read from the signal context on x86-64 only and is zero elsewhere.
void captureHandler(int, siginfo_t *, void *ctx)
{
    const int saved = errno;
    auto *uc = static_cast<ucontext_t *>(ctx);
#if defined(__x86_64__)
    g_capture.pc.store(quintptr(uc->uc_mcontext.gregs[REG_RIP]), std::memory_order_relaxed);
#else
    Q_UNUSED(uc);
    g_capture.pc.store(0, std::memory_order_relaxed);
#endif
    // backtrace() was called once before the handler was installed, so libgcc is loaded and
    // nothing here allocates.
    g_capture.count.store(backtrace(g_capture.frames, kRawFrames), std::memory_order_relaxed);
    g_capture.done.store(true, std::memory_order_release);
    errno = saved;
}

// Runs once per process, however many detectors are built. g_signal is set inside the once-block,
// and the constructor treats a non-positive value as meaning no stack capture.
void installHandlerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void *warm[4];
        backtrace(warm, 4);
        g_signal = SIGRTMIN + 7;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = captureHandler;
        // SA_SIGINFO hands the handler the ucontext it reads the program counter from; SA_RESTART
        // lets a system call the GUI thread was blocked in carry on after the handler.
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(g_signal, &sa, nullptr);
    });
}

} // namespace

MainThreadStallDetector::MainThreadStallDetector(QObject *parent)
    : QObject(parent)
{
    m_heartbeat = new QTimer(this);
    m_heartbeat->setInterval(kHeartbeatMs);
    m_heartbeat->setTimerType(Qt::PreciseTimer);
    connect(m_heartbeat, &QTimer::timeout, this, &MainThreadStallDetector::onHeartbeat);

    // Both clocks start here, so the first tick measures from construction and the sampler never
    // compares against a zero stamp.
    m_gapTimer.start();
    m_lastHeartbeat.store(steadyNowMs());
    m_heartbeat->start();

    installHandlerOnce();
    // The thread that constructs the detector is the one later signalled, hence the rule to
    // construct it on the watched thread.
    m_guiThread = pthread_self();
    m_haveGuiThread = g_signal > 0;
    if (m_haveGuiThread) {
        m_running.store(true);
        m_sampler = std::thread([this] { samplerLoop(); });
    } else {
        qWarning().noquote() << "[MainThreadStall] khong lay duoc handle main thread —"
                             << "chi do duoc block, khong chup duoc stack";
    }
    qDebug().noquote() << "[MainThreadStall] detector bat — heartbeat" << kHeartbeatMs << "ms, nguong"
                       << kGapThresholdMs << "ms, chup stack khi tre >" << kStaleMs << "ms";
}

MainThreadStallDetector::~MainThreadStallDetector()
{
    // The sampler checks the flag after each 100 ms sleep, so join returns once its current sleep
    // or capture ends.
    m_running.exchange(false);
    if (m_sampler.joinable())
        m_sampler.join();
}

void MainThreadStallDetector::onHeartbeat()
{
    // restart() returns the time since the previous tick and resets the clock. Example: with the
    // 50 ms interval, a 400 ms gap logs "block 350ms (gap 400ms)".
    const qint64 gap = m_gapTimer.restart();
    m_lastHeartbeat.exchange(steadyNowMs());
    if (gap > kGapThresholdMs)
        qWarning().nospace().noquote() << "[MainThreadStall] block " << (gap - kHeartbeatMs) << "ms (gap " << gap << "ms)";
}

int MainThreadStallDetector::captureGuiStack(quintptr *frames, int maxFrames, quintptr *pc)
{
    std::lock_guard<std::mutex> lock(g_captureMutex);
    // Reset before signalling, so a done flag left by an earlier capture cannot pass for this one.
    g_capture.done.store(false);
    g_capture.count.store(0);
    if (pthread_kill(m_guiThread, g_signal) != 0)
        return -1;
    // The copy takes microseconds; a thread that never runs the handler (blocked signal) is
    // given up on instead of waited for.
    for (int i = 0; i < 200 && !g_capture.done.load(std::memory_order_acquire); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // -1 leaves this stall unlogged, because the sampler has already marked it as captured.
    if (!g_capture.done.load(std::memory_order_acquire))
        return -1;

    const int n = g_capture.count.load();
    *pc = g_capture.pc.load();
    // Skip the handler's own frame and the signal trampoline: start at the interrupted
    // instruction when it is in the list, otherwise after the first two frames.
    int start = -1;
    for (int i = 0; i < n; ++i) {
        if (quintptr(g_capture.frames[i]) == *pc) {
            start = i;
            break;
        }
    }
    // Example: with 10 frames and no match, frames 2 to 9 are kept. With a single frame, start is
    // 1 and nothing is copied, so the sampler logs the pc alone.
    if (start < 0)
        start = qMin(2, n);
    int out = 0;
    for (int i = start; i < n && out < maxFrames; ++i) {
        const quintptr a = quintptr(g_capture.frames[i]);
        if (a == 0)
            break;
        frames[out++] = a;
    }
    return out;
}

void MainThreadStallDetector::samplerLoop()
{
    // Stays true for the rest of one stall, so each stall is sampled at most once; a fresh tick
    // clears it.
    bool captured = false;
    quintptr frames[kMaxFrames];
    while (m_running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSamplerPeriodMs));
        if (!m_running.load())
            break;
        // Example: a last tick 320 ms ago counts as stalled against kStaleMs 250; at 240 ms the
        // loop keeps waiting.
        const qint64 stale = steadyNowMs() - m_lastHeartbeat.load();
        if (stale < kStaleMs) {
            captured = false;
            continue;
        }
        if (captured)
            continue;
        captured = true;

        quintptr pc = 0;
        const int n = captureGuiStack(frames, kMaxFrames, &pc);
        if (n < 0)
            continue;

        qWarning().noquote() << "[MainThreadStall] MAIN THREAD DANG KET" << stale
                             << "ms — call stack (tren cung = dang chay):";
        if (n > 0) {
            for (int i = 0; i < n; ++i)
                qWarning().noquote() << QStringLiteral("[MainThreadStall]   #%1 %2").arg(i).arg(symbolizeAddress(frames[i]));
        } else {
            qWarning().noquote() << "[MainThreadStall]   #0" << ('"' + symbolizeAddress(pc) + '"')
                                 << "(khong walk duoc sau frame dau)";
        }
    }
}

// Offsets are counted from the module's load base and, when dladdr finds a symbol, from that
// symbol's start. Example: address 0x401234 in a module loaded at 0x400000 gives "app+0x1234".
// Only the file name of the module path is kept.
QString MainThreadStallDetector::symbolizeAddress(quintptr address)
{
    QString text;
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    const bool found = dladdr(reinterpret_cast<void *>(address), &info) != 0;
    if (found && info.dli_fbase && info.dli_fname && *info.dli_fname) {
        text = QStringLiteral("%1+0x%2")
                   .arg(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName())
                   .arg(QString::number(quint64(address - quintptr(info.dli_fbase)), 16));
    } else {
        text = QStringLiteral("0x%1").arg(QString::number(quint64(address), 16));
    }
    if (found && info.dli_sname && *info.dli_sname) {
        int status = -1;
        char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        QString name = QString::fromLatin1(status == 0 && demangled ? demangled : info.dli_sname);
        std::free(demangled);
        // A failed demangle keeps the raw name. Every name is cut to kMaxSymbolName characters.
        name.truncate(kMaxSymbolName);
        text += QStringLiteral(" (%1+0x%2)").arg(name, QString::number(quint64(address - quintptr(info.dli_saddr)), 16));
    }
    return text;
}
