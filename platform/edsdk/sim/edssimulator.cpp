/*
 * Simulates the camera SDK in memory. EdsSimulator implements EdsApi over one shared State, which
 * holds the bodies, every handed-out object keyed by its raw pointer, scripted results, pending
 * hangs, and logs of writes and commands. Each gated call first passes State::gate, which counts
 * the call and may block it or return a scripted error. The call then looks up its handle by type
 * and checks plug and session state under the single mutex. Events go into a queue and run on a
 * private thread, so handlers fire after the causing call returns. Control methods, addressed by
 * body number, change cameras, inject faults and read counters back.
 */
#include "platform/edsdk/sim/edssimulator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

// Every handle handed out points to one of these. refs starts at 1 for the creator's reference. It
// is atomic because getChildAtIndex raises it without holding the state lock.
struct EdsObject {
    virtual ~EdsObject() = default;
    std::atomic<int> refs{1};
};

namespace {

using Clock = std::chrono::steady_clock;
using Op = EdsSimulator::Op;

// One body's camera object. replugCamera makes a new object for the same body number, so handles
// to the old object go stale while bodies[] points at the new one.
struct SimCamera : EdsObject {
    // This is the index into State::bodies; cameraRefsHeld uses it to tell the current object from
    // a replaced one.
    int body = 0;
    EdsSimulator::CameraSpec spec;
    bool plugged = true;
    bool sessionOpen = false;
    bool deviceInfoFails = false;
    // These are integer properties by id; getPropertyData answers NotSupported for an id found
    // neither here nor in strings.
    std::map<EdsPropertyID, std::uint32_t> values;
    std::map<EdsPropertyID, std::string> strings;
    // These are the two 32-bit halves of PropWhiteBalanceShift, always read and written as 8 bytes
    // together.
    std::int32_t wbShift[2] = {0, 0};
    // Handlers and contexts are copied under the mutex when an event is queued, so changing them
    // later does not affect events already waiting.
    EdsObjectEventHandler objectHandler = nullptr;
    void *objectContext = nullptr;
    EdsPropertyEventHandler propertyHandler = nullptr;
    void *propertyContext = nullptr;
    EdsStateEventHandler stateHandler = nullptr;
    void *stateContext = nullptr;
    // When non-zero, the next shutter release reports this code as a StateEventCaptureError
    // instead of producing a file; the code is cleared once used.
    EdsError captureError = 0;
    // When set, it replaces the IMG_nnnn name of the next capture only.
    std::string nextImageName;
    // A full press sets this, and the following ShutterButtonOff takes a picture only if it is
    // set.
    bool pressed = false;
    // This numbers file names. replugCamera copies it, so numbering continues across a replug.
    int imageNumber = 0;
    // This many upcoming live-view frames get their first two bytes zeroed.
    int corruptFrames = 0;
    bool evfStalled = false;
    // This is the frame number written into each stamp. It belongs to the object, so it starts
    // again from 1 after a replug.
    std::uint64_t evfCounter = 0;
    // This is when the last frame was served; the next frame is due one frame period later.
    Clock::time_point lastFrame{};
    // A real body is busy for a moment after the shutter and while a file leaves it, and its first
    // live-view frames are not ready yet.
    Clock::time_point busyUntil{};
    // This counts frames still to refuse with ObjectNotReady after live view comes on. It is reset
    // to kEvfWarmupFrames each time a download finds live view off.
    int evfWarmup = 0;
};

// With 2, the first two downloads after live view is enabled answer ObjectNotReady and the third
// serves a frame.
constexpr int kEvfWarmupFrames = 2;

// This is a snapshot of the plugged bodies taken at getCameraList time. Its shared pointers keep
// those camera objects in memory while the list lives, and unplugging afterwards does not change
// it.
struct SimList : EdsObject {
    std::vector<std::shared_ptr<SimCamera>> cameras;
};

// The camera link is weak, so an item never keeps a body object alive; download uses it, when the
// camera still exists, to start the busy window. data is the shared cached JPEG.
struct SimItem : EdsObject {
    std::weak_ptr<SimCamera> camera;
    std::string name;
    std::shared_ptr<const std::vector<unsigned char>> data;
};

// The destructor closes the file. It runs when the last shared pointer goes, which release
// arranges outside the state lock.
struct SimFile : EdsObject {
    std::FILE *file = nullptr;
    EdsProgressCallback progress = nullptr;
    void *progressContext = nullptr;
    ~SimFile() override
    {
        if (file)
            std::fclose(file);
    }
};

// The buffer is sized once at creation and never grows. position is the write cursor, and length
// is the highest position written so far.
struct SimMemory : EdsObject {
    std::vector<unsigned char> buffer;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
};

// This shares the memory stream, so frames from downloadEvfImage land in the stream's buffer, and
// the buffer outlives a release of the stream handle.
struct SimEvfImage : EdsObject {
    std::shared_ptr<SimMemory> stream;
};

// A property of 0 matches any call of the operation; otherwise the entry only matches calls for
// that property.
struct Script {
    EdsPropertyID property = 0;
    EdsError code = 0;
};

bool isExposureProperty(EdsPropertyID id)
{
    return id == Eds::PropTv || id == Eds::PropAv || id == Eds::PropIso
           || id == Eds::PropExposureCompensation;
}

// Decides whether a write may change a property under the current mode-dial value. In ModeGreen,
// exposure, white balance and picture style are locked. Otherwise Tv needs Tv or Manual, Av needs
// Av, Manual or Bulb, and compensation needs Program, Tv or Av. For example, PropTv in ModeAv
// gives false, so setPropertyData answers NotSupported and getPropertyDesc reports access 1. The
// mode, battery and shot-count properties are never writable, and any other id always is.
bool writableInMode(EdsPropertyID id, std::uint32_t mode)
{
    if (mode == EdsSimulator::ModeGreen)
        return !(isExposureProperty(id) || id == Eds::PropWhiteBalance || id == Eds::PropPictureStyle);
    switch (id) {
    case Eds::PropTv: return mode == EdsSimulator::ModeTv || mode == EdsSimulator::ModeManual;
    case Eds::PropAv:
        return mode == EdsSimulator::ModeAv || mode == EdsSimulator::ModeManual
               || mode == EdsSimulator::ModeBulb;
    case Eds::PropExposureCompensation:
        return mode == EdsSimulator::ModeProgram || mode == EdsSimulator::ModeTv
               || mode == EdsSimulator::ModeAv;
    case Eds::PropAEMode:
    case Eds::PropAEModeSelect:
    case Eds::PropBatteryLevel:
    case Eds::PropAvailableShots:
        return false;
    default: return true;
    }
}

// Gives the allowed values reported in each property's descriptor. An id not listed gets an empty
// list, so its descriptor has numElements 0.
std::vector<std::int32_t> descriptorValues(EdsPropertyID id)
{
    std::vector<std::int32_t> v;
    switch (id) {
    case Eds::PropTv:
        // Bases run from 0x10 to 0x98 in steps of 8, and each base but the last gets two values
        // after it; 0xA0 then closes the list. That makes 17 × 3 + 1 + 1 = 53 entries.
        for (int base = 0x10; base <= 0x98; base += 8) {
            v.push_back(base);
            if (base < 0x98) {
                v.push_back(base + 3);
                v.push_back(base + 5);
            }
        }
        v.push_back(0xA0);
        break;
    case Eds::PropAv:
        v = {0x20, 0x23, 0x25, 0x28, 0x2B, 0x2D, 0x30, 0x33, 0x35, 0x38, 0x3B,
             0x3D, 0x40, 0x43, 0x45, 0x48, 0x4B, 0x4D, 0x50};
        break;
    case Eds::PropIso:
        v = {0x00, 0x48, 0x4B, 0x4D, 0x50, 0x53, 0x55, 0x58, 0x5B, 0x5D, 0x60, 0x63, 0x65,
             0x68, 0x6B, 0x6D, 0x70, 0x73, 0x75, 0x78, 0x7B, 0x7D, 0x80, 0x83, 0x85, 0x88};
        break;
    case Eds::PropExposureCompensation:
        v = {24, 21, 19, 16, 13, 11, 8, 5, 3, 0, -3, -5, -8, -11, -13, -16, -19, -21, -24};
        break;
    case Eds::PropWhiteBalance: v = {0, 1, 2, 3, 4, 5, 6, 8, 9}; break;
    case Eds::PropImageQuality: v = {0x0013FF0F, 0x0113FF0F, 0x0213FF0F}; break;
    case Eds::PropMeteringMode: v = {1, 3, 4, 5}; break;
    case Eds::PropDriveMode: v = {0, 1, 4}; break;
    case Eds::PropEvfAFMode: v = {0, 1, 2}; break;
    case Eds::PropPictureStyle:
        v = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x21, 0x22, 0x23};
        break;
    case Eds::PropAEMode: v = {0, 1, 2, 3, 4, 9}; break;
    default: break;
    }
    return v;
}

// Sets a new body's defaults: product name and body id come from the spec, the mode dial is on
// Manual, and live view is mode 0 with output set to EvfOutputDeviceTFT.
void initialProperties(SimCamera &c)
{
    c.strings[Eds::PropProductName] = c.spec.description;
    c.strings[Eds::PropBodyIdEx] = c.spec.bodyId;
    c.values = {
        {Eds::PropBatteryLevel, 100},         {Eds::PropSaveTo, 1},
        {Eds::PropImageQuality, 0x0013FF0F}, {Eds::PropWhiteBalance, 0},
        {Eds::PropColorTemperature, 5200},   {Eds::PropPictureStyle, 0x81},
        {Eds::PropAEMode, EdsSimulator::ModeManual}, {Eds::PropAEModeSelect, EdsSimulator::ModeManual},
        {Eds::PropDriveMode, 0},             {Eds::PropIso, 0x48},
        {Eds::PropMeteringMode, 3},          {Eds::PropAv, 0x30},
        {Eds::PropTv, 0x70},                 {Eds::PropExposureCompensation, 0},
        {Eds::PropAvailableShots, 999},      {Eds::PropEvfOutputDevice, Eds::EvfOutputDeviceTFT},
        {Eds::PropEvfMode, 0},               {Eds::PropEvfAFMode, 2},
        {Eds::PropEvfZoom, 1},
    };
}

// Encodes the image with Qt's jpeg writer at the given quality. If writing fails or yields under 4
// bytes, a fixed built-in byte string replaces the result, so it is never empty.
std::vector<unsigned char> encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image) || bytes.size() < 4) {
        // No JPEG encoder available: a minimal marker-framed stand-in keeps the stream alive.
        bytes = QByteArray::fromHex("FFD8FFE000104A46494600010100000100010000FFD9");
    }
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

} // namespace

// Holds everything shared between callers' threads, the event thread and objects that outlive a
// call. Each call copies m_state into a local shared pointer, so a call still blocked or running
// keeps State alive even if the simulator is destroyed meanwhile.
struct EdsSimulator::State {
    // This guards all fields below except the event queue fields, which eventMutex guards, and
    // busyWindowMs, which is atomic.
    mutable std::mutex mutex;
    // A hung call waits until hangGeneration changes or stopping is set. Comparing generations,
    // rather than a flag, means hangs added after a release still block.
    std::condition_variable hangSignal;
    std::uint64_t hangGeneration = 0;
    // This is the number of calls blocked in gate right now.
    int hung = 0;
    bool stopping = false;
    // These count upcoming calls to block, per operation; calls counts every gated call made.
    int hangs[int(Op::Count)] = {};
    int calls[int(Op::Count)] = {};
    // These are per-operation queues of codes to return instead of running the call, taken in
    // order.
    std::deque<Script> scripts[int(Op::Count)];

    std::vector<std::shared_ptr<SimCamera>> bodies; // the current object of each body
    // These are all live handles, keyed by the raw pointer handed out, and they own their objects.
    // find only looks here, so a released handle is no longer found.
    std::map<EdsObject *, std::shared_ptr<EdsObject>> objects;
    // Camera objects whose last reference was released: calls with them are counted, not served.
    std::map<EdsObject *, std::shared_ptr<EdsObject>> retired;
    // This counts calls made with a camera handle after its last reference was gone.
    int staleCalls = 0;
    // Calls running right now, by the camera object they were given: a camera released while one
    // of them is still inside counts as a stale use too, whenever in the call that happens.
    std::map<EdsObject *, int> inFlight;
    // This is how long a body answers DeviceBusy after a shot is taken or a download starts. It is
    // atomic because setBusyWindowMs writes it without the mutex.
    std::atomic<int> busyWindowMs{250};
    // Every setPropertyData and sendCommand attempt is logged here in call order with its result,
    // including scripted and rejected ones.
    std::vector<PropertyWrite> writes;
    std::vector<Command> commands;
    std::uint64_t evfServed = 0;
    int captures = 0;
    // getCameraList answers InternalError until initializeSDK sets this.
    bool initialized = false;
    EdsCameraAddedHandler addedHandler = nullptr;
    void *addedContext = nullptr;

    // The SDK's event thread.
    std::mutex eventMutex;
    std::condition_variable eventSignal;
    // This is signalled when the queue empties after a delivery, and on stop.
    std::condition_variable eventsIdle;
    std::deque<std::function<void()>> events;
    // This is true while an event runs unlocked, so an empty queue alone does not mean every event
    // has finished.
    bool delivering = false;
    bool eventStop = false;
    std::thread eventThread;

    // Entry check for every gated call. It counts the call and blocks it if a hang is pending for
    // the operation. It then removes and returns the first scripted code whose property is 0 or
    // equals property; nullopt means run normally. Example: after scriptResults(SetPropertyData,
    // {X}, PropIso), a write to PropAv passes, and the next PropIso write returns X.
    std::optional<EdsError> gate(Op op, EdsPropertyID property = 0)
    {
        std::unique_lock lock(mutex);
        ++calls[int(op)];
        if (hangs[int(op)] > 0) {
            --hangs[int(op)];
            ++hung;
            const auto generation = hangGeneration;
            // The wait releases the mutex, so other calls keep running while this one is hung.
            hangSignal.wait(lock, [&] { return hangGeneration != generation || stopping; });
            --hung;
        }
        auto &queue = scripts[int(op)];
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->property == 0 || it->property == property) {
                const EdsError code = it->code;
                queue.erase(it);
                return code;
            }
        }
        return std::nullopt;
    }

    // Returns the object only if the handle is live and of type T. A handle of another kind gives
    // nullptr, which callers turn into InvalidHandle.
    template<typename T>
    std::shared_ptr<T> find(EdsBaseRef ref)
    {
        std::lock_guard lock(mutex);
        auto it = objects.find(ref);
        if (it == objects.end())
            return nullptr;
        return std::dynamic_pointer_cast<T>(it->second);
    }

    // The caller must hold the mutex. The raw pointer becomes the handle, and objects keeps the
    // owning reference.
    EdsBaseRef add(std::shared_ptr<EdsObject> object)
    {
        EdsBaseRef ref = object.get();
        objects[ref] = std::move(object);
        return ref;
    }

    // Notifies after unlocking, so the woken event thread does not block at once on eventMutex.
    void post(std::function<void()> event)
    {
        {
            std::lock_guard lock(eventMutex);
            events.push_back(std::move(event));
        }
        eventSignal.notify_one();
    }

    // Runs events one at a time in queue order, with eventMutex released during each one, so a
    // handler may post more events or call the simulator. Once eventStop is set, any events still
    // queued are dropped, not run.
    void eventLoop()
    {
        std::unique_lock lock(eventMutex);
        for (;;) {
            eventSignal.wait(lock, [&] { return eventStop || !events.empty(); });
            if (eventStop)
                break;
            auto event = std::move(events.front());
            events.pop_front();
            delivering = true;
            lock.unlock();
            event();
            lock.lock();
            delivering = false;
            if (events.empty())
                eventsIdle.notify_all();
        }
        delivering = false;
        eventsIdle.notify_all();
    }

    // Reads the handler under the mutex and queues a call to it. With no handler installed,
    // nothing is queued.
    void postState(const std::shared_ptr<SimCamera> &cam, EdsStateEvent event, EdsUInt32 param)
    {
        EdsStateEventHandler handler;
        void *context;
        {
            std::lock_guard lock(mutex);
            handler = cam->stateHandler;
            context = cam->stateContext;
        }
        if (handler)
            post([handler, context, event, param] { handler(event, param, context); });
    }

    void postProperty(const std::shared_ptr<SimCamera> &cam, EdsPropertyEvent event, EdsPropertyID id,
                      EdsUInt32 param)
    {
        EdsPropertyEventHandler handler;
        void *context;
        {
            std::lock_guard lock(mutex);
            handler = cam->propertyHandler;
            context = cam->propertyContext;
        }
        if (handler)
            post([handler, context, event, id, param] { handler(event, id, param, context); });
    }

    // Simulates a body finishing a shot. Under the lock it numbers the image, counts the capture,
    // starts the busy window and picks the name. The file bytes and the item handle are made later
    // on the event thread. The object handler then receives ObjectEventDirItemRequestTransfer with
    // the new handle, which starts with one reference.
    void postTransfer(const std::shared_ptr<SimCamera> &cam)
    {
        auto item = std::make_shared<SimItem>();
        EdsObjectEventHandler handler;
        void *context;
        int width, height;
        {
            std::lock_guard lock(mutex);
            ++cam->imageNumber;
            ++captures;
            item->camera = cam;
            cam->busyUntil = Clock::now() + std::chrono::milliseconds(busyWindowMs.load());
            char name[32];
            // %04d pads the number: the 7th image becomes IMG_0007.JPG, and past 9999 the field
            // simply grows wider.
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", cam->imageNumber);
            item->name = name;
            if (!cam->nextImageName.empty()) {
                item->name = cam->nextImageName;
                cam->nextImageName.clear();
            }
            width = cam->spec.captureWidth;
            height = cam->spec.captureHeight;
            handler = cam->objectHandler;
            context = cam->objectContext;
        }
        // The image is made on the event thread, as a camera finishes the file after the shutter
        // command has returned.
        post([this, item, handler, context, width, height] {
            item->data = EdsSimulator::captureJpeg(width, height);
            EdsBaseRef ref;
            {
                std::lock_guard lock(mutex);
                ref = add(item);
            }
            if (handler)
                handler(Eds::ObjectEventDirItemRequestTransfer, ref, context);
        });
    }

    // Returns the current object for a body number, or nullptr when the number is out of range.
    std::shared_ptr<SimCamera> body(int number) const
    {
        std::lock_guard lock(mutex);
        if (number < 0 || number >= int(bodies.size()))
            return nullptr;
        return bodies[number];
    }
};

namespace {
// Marks one call on a camera object from its entry to its return (see State::inFlight). A call
// given an object that is already released is counted at once.
class CameraUse
{
public:
    // Only live camera objects are tracked. A retired handle adds one to staleCalls at once, and
    // unknown handles or other kinds of object are ignored.
    CameraUse(const std::shared_ptr<EdsSimulator::State> &state, EdsBaseRef ref)
        : m_state(state)
    {
        std::lock_guard lock(state->mutex);
        if (state->objects.count(ref)) {
            if (dynamic_cast<SimCamera *>(state->objects[ref].get())) {
                m_ref = ref;
                ++state->inFlight[ref];
            }
        } else if (state->retired.count(ref)) {
            ++state->staleCalls;
        }
    }
    // The count is erased at zero, so inFlight only holds cameras that have calls running.
    ~CameraUse()
    {
        if (!m_ref)
            return;
        std::lock_guard lock(m_state->mutex);
        if (--m_state->inFlight[m_ref] <= 0)
            m_state->inFlight.erase(m_ref);
    }
    CameraUse(const CameraUse &) = delete;
    CameraUse &operator=(const CameraUse &) = delete;

private:
    // Holding State here lets the destructor lock it even after the simulator itself is gone.
    std::shared_ptr<EdsSimulator::State> m_state;
    EdsBaseRef m_ref = nullptr;
};

// Under the state's lock: the camera's last reference is gone; calls still inside with it are
// stale uses.
void retireCamera(EdsSimulator::State &s, EdsBaseRef ref, std::shared_ptr<EdsObject> object)
{
    // Each call still inside with this camera adds one. For example, two calls mid-flight when the
    // last reference drops raise staleCalls by 2.
    if (auto it = s.inFlight.find(ref); it != s.inFlight.end())
        s.staleCalls += it->second;
    // The retired map keeps the object in memory, so later stale handles are recognised and
    // counted instead of touching freed memory.
    s.retired[ref] = std::move(object);
}
} // namespace

EdsSimulator::EdsSimulator()
    : m_state(std::make_shared<State>())
{
    State *s = m_state.get();
    // The thread gets the raw State pointer; the destructor stops and joins it before m_state is
    // released.
    s->eventThread = std::thread([s] { s->eventLoop(); });
}

// Wakes hung calls by setting stopping and bumping the generation, then stops the event thread. If
// the destructor runs on the event thread itself, from inside a handler, the thread is detached,
// because a thread cannot join itself.
EdsSimulator::~EdsSimulator()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        ++m_state->hangGeneration;
    }
    m_state->hangSignal.notify_all();
    {
        std::lock_guard lock(m_state->eventMutex);
        m_state->eventStop = true;
    }
    m_state->eventSignal.notify_all();
    if (m_state->eventThread.get_id() == std::this_thread::get_id())
        m_state->eventThread.detach();
    else if (m_state->eventThread.joinable())
        m_state->eventThread.join();
}

// ---------------------------------------------------------------- control API

int EdsSimulator::addCamera()
{
    // Adds a body with a default CameraSpec.
    return addCamera(CameraSpec());
}

// Builds the body outside the lock, then numbers it by its position in bodies, so bodies are
// numbered 0, 1, 2 in the order they were added. The initial reference (refs 1) stands for bodies'
// hold on the object; cameraRefsHeld subtracts it.
int EdsSimulator::addCamera(const CameraSpec &spec)
{
    auto cam = std::make_shared<SimCamera>();
    cam->spec = spec;
    initialProperties(*cam);
    std::lock_guard lock(m_state->mutex);
    cam->body = int(m_state->bodies.size());
    m_state->bodies.push_back(cam);
    m_state->add(cam);
    return cam->body;
}

// Marks the body unplugged and closes its session, then queues StateEventShutdown. The object
// stays in place, so calls on it answer CommDisconnected.
void EdsSimulator::unplugCamera(int body)
{
    auto cam = m_state->body(body);
    if (!cam)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        cam->plugged = false;
        cam->sessionOpen = false;
    }
    m_state->postState(cam, Eds::StateEventShutdown, 0);
}

// Replaces a body's object with a new one. The new object keeps spec, values, strings and image
// count, but not handlers, session, faults or live view. The old object loses the reference bodies
// held; if no caller holds it anymore, it is retired at once. The added-camera handler is then
// queued.
void EdsSimulator::replugCamera(int body)
{
    EdsCameraAddedHandler handler;
    void *context;
    {
        std::lock_guard lock(m_state->mutex);
        if (body < 0 || body >= int(m_state->bodies.size()))
            return;
        auto old = m_state->bodies[body];
        auto cam = std::make_shared<SimCamera>();
        cam->body = body;
        cam->spec = old->spec;
        cam->values = old->values;
        cam->strings = old->strings;
        cam->imageNumber = old->imageNumber;
        // Live view starts off again on the new object, as on a body that has just come back.
        cam->values[Eds::PropEvfOutputDevice] = Eds::EvfOutputDeviceTFT;
        cam->values[Eds::PropEvfMode] = 0;
        old->plugged = false;
        old->sessionOpen = false;
        if (--old->refs <= 0) {
            retireCamera(*m_state, old.get(), old);
            m_state->objects.erase(old.get());
        }
        m_state->bodies[body] = cam;
        m_state->add(cam);
        handler = m_state->addedHandler;
        context = m_state->addedContext;
    }
    if (handler)
        m_state->post([handler, context] { handler(context); });
}

void EdsSimulator::setDeviceInfoFails(int body, bool fails)
{
    if (auto cam = m_state->body(body)) {
        std::lock_guard lock(m_state->mutex);
        cam->deviceInfoFails = fails;
    }
}

// Codes are appended in order. onlyProperty 0 makes each code match the next call of op, whatever
// its property.
void EdsSimulator::scriptResults(Op op, std::vector<EdsError> codes, EdsPropertyID onlyProperty)
{
    std::lock_guard lock(m_state->mutex);
    for (EdsError code : codes)
        m_state->scripts[int(op)].push_back({onlyProperty, code});
}

// Repeated calls add up: hangNext(op, 1) twice blocks the next two calls.
void EdsSimulator::hangNext(Op op, int count)
{
    std::lock_guard lock(m_state->mutex);
    m_state->hangs[int(op)] += count;
}

// Wakes every blocked call and cancels hangs not yet used.
void EdsSimulator::releaseHangs()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->hangGeneration;
        for (int &h : m_state->hangs)
            h = 0;
    }
    m_state->hangSignal.notify_all();
}

int EdsSimulator::hungCalls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->hung;
}

// Sets both mode properties and queues a change event for each. Then it queues a
// descriptor-changed event for each exposure property, whose writability depends on the mode.
void EdsSimulator::setModeDial(int body, std::uint32_t mode)
{
    auto cam = m_state->body(body);
    if (!cam)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        cam->values[Eds::PropAEMode] = mode;
        cam->values[Eds::PropAEModeSelect] = mode;
    }
    m_state->postProperty(cam, Eds::PropertyEventPropertyChanged, Eds::PropAEModeSelect, mode);
    m_state->postProperty(cam, Eds::PropertyEventPropertyChanged, Eds::PropAEMode, mode);
    for (EdsPropertyID id : {Eds::PropTv, Eds::PropAv, Eds::PropIso, Eds::PropExposureCompensation})
        m_state->postProperty(cam, Eds::PropertyEventPropertyDescChanged, id, 0);
}

// Sets the value directly, bypassing writableInMode, and queues a change event even when the value
// is unchanged.
void EdsSimulator::setCameraProperty(int body, EdsPropertyID id, std::uint32_t value)
{
    auto cam = m_state->body(body);
    if (!cam)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        cam->values[id] = value;
    }
    m_state->postProperty(cam, Eds::PropertyEventPropertyChanged, id, value);
}

// Returns 0 for an unknown body and for a property the body does not have.
std::uint32_t EdsSimulator::cameraProperty(int body, EdsPropertyID id) const
{
    auto cam = m_state->body(body);
    if (!cam)
        return 0;
    std::lock_guard lock(m_state->mutex);
    auto it = cam->values.find(id);
    return it == cam->values.end() ? 0 : it->second;
}

void EdsSimulator::setCaptureError(int body, EdsError code)
{
    if (auto cam = m_state->body(body)) {
        std::lock_guard lock(m_state->mutex);
        cam->captureError = code;
    }
}

void EdsSimulator::setNextImageName(int body, const std::string &name)
{
    if (auto cam = m_state->body(body)) {
        std::lock_guard lock(m_state->mutex);
        cam->nextImageName = name;
    }
}

void EdsSimulator::setCorruptEvfFrames(int body, int count)
{
    if (auto cam = m_state->body(body)) {
        std::lock_guard lock(m_state->mutex);
        cam->corruptFrames = count;
    }
}

void EdsSimulator::setEvfStalled(int body, bool stalled)
{
    if (auto cam = m_state->body(body)) {
        std::lock_guard lock(m_state->mutex);
        cam->evfStalled = stalled;
    }
}

void EdsSimulator::setEvfFps(int body, double fps)
{
    if (auto cam = m_state->body(body)) {
        std::lock_guard lock(m_state->mutex);
        cam->spec.evfFps = fps;
    }
}

void EdsSimulator::postStateEvent(int body, EdsStateEvent event, EdsUInt32 param)
{
    if (auto cam = m_state->body(body))
        m_state->postState(cam, event, param);
}

void EdsSimulator::postPropertyEvent(int body, EdsPropertyEvent event, EdsPropertyID id, EdsUInt32 param)
{
    if (auto cam = m_state->body(body))
        m_state->postProperty(cam, event, id, param);
}

void EdsSimulator::postTransferRequest(int body)
{
    if (auto cam = m_state->body(body))
        m_state->postTransfer(cam);
}

// Returns false for an unknown body.
bool EdsSimulator::sessionOpen(int body) const
{
    auto cam = m_state->body(body);
    std::lock_guard lock(m_state->mutex);
    return cam && cam->sessionOpen;
}

int EdsSimulator::callCount(Op op) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls[int(op)];
}

std::vector<EdsSimulator::PropertyWrite> EdsSimulator::propertyWrites() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->writes;
}

std::vector<EdsSimulator::Command> EdsSimulator::commands() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->commands;
}

std::uint64_t EdsSimulator::evfFramesServed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->evfServed;
}

// Counts non-camera handles still live: each list, item, stream or live-view image not yet
// released to zero.
int EdsSimulator::liveObjects() const
{
    std::lock_guard lock(m_state->mutex);
    int n = 0;
    for (const auto &[ref, object] : m_state->objects) {
        if (!dynamic_cast<SimCamera *>(object.get()))
            ++n;
    }
    return n;
}

// Counts references that callers hold on camera objects. The current object of each body carries
// one reference owned by bodies, which is subtracted. For example, a body fetched twice through
// getChildAtIndex has refs 3 and counts 2. A replaced object still live counts all its refs, since
// replugCamera already dropped bodies' reference.
int EdsSimulator::cameraRefsHeld() const
{
    std::lock_guard lock(m_state->mutex);
    int n = 0;
    for (const auto &[ref, object] : m_state->objects) {
        auto *cam = dynamic_cast<SimCamera *>(object.get());
        if (!cam)
            continue;
        const bool current = cam->body < int(m_state->bodies.size()) && m_state->bodies[cam->body].get() == cam;
        n += object->refs - (current ? 1 : 0);
    }
    return n;
}

// A negative value is clamped to 0, which turns the busy window off.
void EdsSimulator::setBusyWindowMs(int ms)
{
    m_state->busyWindowMs = std::max(0, ms);
}

int EdsSimulator::staleReferenceCalls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->staleCalls;
}

int EdsSimulator::capturesTaken() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->captures;
}

// Waits until the queue is empty and no event is running, at most 10 seconds. It returns without
// any signal on time-out.
void EdsSimulator::waitForEventsDelivered() const
{
    std::unique_lock lock(m_state->eventMutex);
    m_state->eventsIdle.wait_for(lock, std::chrono::seconds(10), [&] {
        return m_state->events.empty() && !m_state->delivering;
    });
}

// ---------------------------------------------------------------- generated images

std::shared_ptr<const std::vector<unsigned char>> EdsSimulator::captureJpeg(int width, int height)
{
    // One cache entry per size, shared by all simulator instances in the process. The static mutex
    // also serialises the slow first encode.
    static std::mutex cacheMutex;
    static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<unsigned char>>> cache;
    std::lock_guard lock(cacheMutex);
    auto &slot = cache[{width, height}];
    // Making a 24 MP file takes seconds on a loaded machine (more under the sanitizers), which a
    // real body never spends: a first shot then missed the capture watchdog. The file is the same
    // in every process, so it is kept in the temporary folder for the next one.
    const QString kept = QDir::temp().filePath(QStringLiteral("marquelan-sim-capture-%1x%2-v1.jpg").arg(width).arg(height));
    if (!slot) {
        QFile file(kept);
        // A kept file is used only if it is under 64 MiB and framed by the JPEG start and end
        // markers; otherwise the image is made afresh.
        if (file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024 * 1024) {
            const QByteArray bytes = file.readAll();
            if (bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9"))
                slot = std::make_shared<const std::vector<unsigned char>>(bytes.cbegin(), bytes.cend());
        }
    }
    if (!slot) {
        QImage image(width, height, QImage::Format_RGB32);
        // A gradient with fine grain, so the file has the size of a real photo rather than a flat one.
        std::uint32_t seed = 0x12345678u;
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top 4 bits of the linear-congruential state give 0..15, so grain runs from
                // -8 to 7.
                const int grain = int(seed >> 28) - 8;
                // Red rises across the width and green down the height; at x = width/2, red is
                // about 127 before grain. The max(1, ...) guards against a zero size.
                const int r = std::clamp(x * 255 / std::max(1, width) + grain, 0, 255);
                const int g = std::clamp(y * 255 / std::max(1, height) + grain, 0, 255);
                const int b = std::clamp(160 + grain * 2, 0, 255);
                line[x] = qRgb(r, g, b);
            }
        }
        slot = std::make_shared<const std::vector<unsigned char>>(encodeJpeg(image, 92));
        // QSaveFile writes to a temporary file and renames it on commit, so another process sees
        // either no file or a complete one. If the file cannot be opened, the image is cached in
        // memory only.
        QSaveFile out(kept);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(reinterpret_cast<const char *>(slot->data()), qint64(slot->size()));
            out.commit();
        }
    }
    return slot;
}

// A per-size cached live-view picture, a gradient with an ellipse, encoded at quality 80. Unlike
// the capture image, it is never stored on disk.
std::shared_ptr<const std::vector<unsigned char>> EdsSimulator::evfJpeg(int width, int height)
{
    static std::mutex cacheMutex;
    static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<unsigned char>>> cache;
    std::lock_guard lock(cacheMutex);
    auto &slot = cache[{width, height}];
    if (!slot) {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(30, 60, 120));
        gradient.setColorAt(1, QColor(220, 180, 90));
        p.fillRect(image.rect(), gradient);
        p.setBrush(QColor(240, 240, 240));
        p.drawEllipse(QPoint(width / 2, height / 2), width / 6, height / 4);
        p.end();
        slot = std::make_shared<const std::vector<unsigned char>>(encodeJpeg(image, 80));
    }
    return slot;
}

// Reads back the counter and time that downloadEvfImage writes into each frame. Bytes 2-3 must be
// the comment marker, and bytes 4-5 a big-endian length that counts its own two bytes. A
// 20-character stamp has length 22, so the frame must hold at least 26 bytes. Bytes 0-1 are not
// checked, so a frame zeroed by setCorruptEvfFrames still yields its stamp.
bool EdsSimulator::frameStamp(const unsigned char *data, std::size_t size, std::uint64_t *counter,
                              std::int64_t *steadyNs)
{
    // The stamp is a comment segment right after the start-of-image marker.
    if (!data || size < 8 || data[2] != 0xFF || data[3] != 0xFE)
        return false;
    const std::size_t length = (std::size_t(data[4]) << 8) | data[5];
    if (length < 2 || 4 + length > size)
        return false;
    const std::string text(reinterpret_cast<const char *>(data + 6), length - 2);
    unsigned long long n = 0;
    long long t = 0;
    // Both fields must parse, or the frame counts as unstamped.
    if (std::sscanf(text.c_str(), "MQSIM n=%llu t=%lld", &n, &t) != 2)
        return false;
    if (counter)
        *counter = n;
    if (steadyNs)
        *steadyNs = t;
    return true;
}

// ---------------------------------------------------------------- EdsApi

EdsError EdsSimulator::initializeSDK()
{
    // Gated, so a test can script initialisation failures. terminateSDK is not gated and always
    // succeeds.
    auto s = m_state;
    if (auto r = s->gate(Op::InitializeSDK))
        return *r;
    std::lock_guard lock(s->mutex);
    s->initialized = true;
    return Eds::OK;
}

EdsError EdsSimulator::terminateSDK()
{
    auto s = m_state;
    std::lock_guard lock(s->mutex);
    s->initialized = false;
    return Eds::OK;
}

// A null out-pointer is rejected before the gate, so that call is not counted. On InternalError,
// the list already made is discarded without becoming a handle.
EdsError EdsSimulator::getCameraList(EdsCameraListRef *outList)
{
    auto s = m_state;
    if (!outList)
        return Eds::InvalidPointer;
    if (auto r = s->gate(Op::GetCameraList))
        return *r;
    auto list = std::make_shared<SimList>();
    std::lock_guard lock(s->mutex);
    if (!s->initialized)
        return Eds::InternalError;
    for (const auto &cam : s->bodies) {
        if (cam->plugged)
            list->cameras.push_back(cam);
    }
    *outList = s->add(list);
    return Eds::OK;
}

// Not gated. Only list handles are accepted; a camera handle answers InvalidHandle.
EdsError EdsSimulator::getChildCount(EdsBaseRef ref, EdsUInt32 *outCount)
{
    auto s = m_state;
    auto list = s->find<SimList>(ref);
    if (!list)
        return Eds::InvalidHandle;
    if (!outCount)
        return Eds::InvalidPointer;
    *outCount = EdsUInt32(list->cameras.size());
    return Eds::OK;
}

// Adds one reference to the camera for the caller to release. The atomic refs lets it do this
// without the mutex.
EdsError EdsSimulator::getChildAtIndex(EdsBaseRef ref, EdsInt32 index, EdsBaseRef *outChild)
{
    auto s = m_state;
    auto list = s->find<SimList>(ref);
    if (!list)
        return Eds::InvalidHandle;
    if (!outChild)
        return Eds::InvalidPointer;
    if (index < 0 || index >= EdsInt32(list->cameras.size()))
        return Eds::InvalidIndex;
    auto cam = list->cameras[index];
    ++cam->refs;
    *outChild = cam.get();
    return Eds::OK;
}

// CameraUse comes before the gate, so a stale handle is counted even when a scripted result is
// returned. deviceInfoFails is checked before plugged, so it wins on an unplugged body.
EdsError EdsSimulator::getDeviceInfo(EdsCameraRef camera, EdsDeviceInfo *outInfo)
{
    auto s = m_state;
    const CameraUse use(s, camera);
    if (auto r = s->gate(Op::GetDeviceInfo))
        return *r;
    auto cam = s->find<SimCamera>(camera);
    if (!cam)
        return Eds::InvalidHandle;
    if (!outInfo)
        return Eds::InvalidPointer;
    std::lock_guard lock(s->mutex);
    if (cam->deviceInfoFails)
        return Eds::DeviceInvalid;
    if (!cam->plugged)
        return Eds::CommDisconnected;
    *outInfo = EdsDeviceInfo{};
    std::snprintf(outInfo->szPortName, sizeof outInfo->szPortName, "%s", cam->spec.port.c_str());
    std::snprintf(outInfo->szDeviceDescription, sizeof outInfo->szDeviceDescription, "%s",
                  cam->spec.description.c_str());
    outInfo->deviceSubType = cam->spec.subType;
    return Eds::OK;
}

// Returns 0 for an unknown handle, and also counts a stale use if the handle is a retired camera.
EdsUInt32 EdsSimulator::retain(EdsBaseRef ref)
{
    auto s = m_state;
    std::lock_guard lock(s->mutex);
    auto it = s->objects.find(ref);
    if (it == s->objects.end()) {
        if (s->retired.count(ref))
            ++s->staleCalls;
        return 0;
    }
    return EdsUInt32(++it->second->refs);
}

// Drops one reference. At zero, a camera is retired, and any other object moves into dropped.
// dropped is declared before the lock_guard, so it is destroyed after the unlock, and a SimFile's
// fclose runs outside the mutex. Returns 0 for an unknown handle, and never a negative count.
EdsUInt32 EdsSimulator::release(EdsBaseRef ref)
{
    auto s = m_state;
    std::shared_ptr<EdsObject> dropped; // destroyed outside the lock
    std::lock_guard lock(s->mutex);
    auto it = s->objects.find(ref);
    if (it == s->objects.end())
        return 0;
    const int left = --it->second->refs;
    if (left <= 0) {
        if (dynamic_cast<SimCamera *>(it->second.get())) {
            // A released camera is gone for its holders, but kept in memory so that a stale
            // reference is counted (staleReferenceCalls) instead of reading freed memory.
            retireCamera(*s, ref, std::move(it->second));
        } else {
            dropped = std::move(it->second);
        }
        s->objects.erase(it);
    }
    return EdsUInt32(std::max(0, left));
}

namespace {
// Common checks of calls on a camera.
EdsError cameraState(const std::shared_ptr<SimCamera> &cam, bool needSession)
{
    // Checks run in this order: missing handle, unplugged, no session. An unplugged camera without
    // a session therefore answers CommDisconnected.
    if (!cam)
        return Eds::InvalidHandle;
    if (!cam->plugged)
        return Eds::CommDisconnected;
    if (needSession && !cam->sessionOpen)
        return Eds::SessionNotOpen;
    return Eds::OK;
}

// The three per-camera event handler setters differ only in the slot they fill.
template <typename StatePtr, typename Handler>
EdsError setCameraHandler(StatePtr s, EdsCameraRef camera, Handler SimCamera::*handlerSlot,
                          void *SimCamera::*contextSlot, Handler handler, void *context)
{
    // All three handler setters share Op::SetEventHandler for gating and scripting. They need no
    // session, and the event mask is ignored.
    const CameraUse use(s, camera);
    if (auto r = s->gate(Op::SetEventHandler))
        return *r;
    auto cam = s->template find<SimCamera>(camera);
    std::lock_guard lock(s->mutex);
    if (EdsError e = cameraState(cam, false))
        return e;
    (*cam).*handlerSlot = handler;
    (*cam).*contextSlot = context;
    return Eds::OK;
}
} // namespace

// Opening a session that is already open succeeds again.
EdsError EdsSimulator::openSession(EdsCameraRef camera)
{
    auto s = m_state;
    const CameraUse use(s, camera);
    if (auto r = s->gate(Op::OpenSession))
        return *r;
    auto cam = s->find<SimCamera>(camera);
    std::lock_guard lock(s->mutex);
    if (EdsError e = cameraState(cam, false))
        return e;
    cam->sessionOpen = true;
    return Eds::OK;
}

// Needs an open session. Closing also routes live-view output back to EvfOutputDeviceTFT, so live
// view must be re-enabled after a new open.
EdsError EdsSimulator::closeSession(EdsCameraRef camera)
{
    auto s = m_state;
    const CameraUse use(s, camera);
    if (auto r = s->gate(Op::CloseSession))
        return *r;
    auto cam = s->find<SimCamera>(camera);
    std::lock_guard lock(s->mutex);
    if (EdsError e = cameraState(cam, true))
        return e;
    cam->sessionOpen = false;
    cam->values[Eds::PropEvfOutputDevice] = Eds::EvfOutputDeviceTFT;
    return Eds::OK;
}

// Only the camera's state is checked; the capacity values are ignored.
EdsError EdsSimulator::setCapacity(EdsCameraRef camera, EdsCapacity)
{
    auto s = m_state;
    const CameraUse use(s, camera);
    if (auto r = s->gate(Op::SetCapacity))
        return *r;
    auto cam = s->find<SimCamera>(camera);
    std::lock_guard lock(s->mutex);
    return cameraState(cam, true);
}

EdsError EdsSimulator::setObjectEventHandler(EdsCameraRef camera, EdsObjectEvent, EdsObjectEventHandler handler,
                                             void *context)
{
    return setCameraHandler(m_state, camera, &SimCamera::objectHandler, &SimCamera::objectContext, handler, context);
}

EdsError EdsSimulator::setPropertyEventHandler(EdsCameraRef camera, EdsPropertyEvent,
                                               EdsPropertyEventHandler handler, void *context)
{
    return setCameraHandler(m_state, camera, &SimCamera::propertyHandler, &SimCamera::propertyContext, handler, context);
}

EdsError EdsSimulator::setCameraStateEventHandler(EdsCameraRef camera, EdsStateEvent,
                                                  EdsStateEventHandler handler, void *context)
{
    return setCameraHandler(m_state, camera, &SimCamera::stateHandler, &SimCamera::stateContext, handler, context);
}

EdsError EdsSimulator::setCameraAddedHandler(EdsCameraAddedHandler handler, void *context)
{
    auto s = m_state;
    std::lock_guard lock(s->mutex);
    s->addedHandler = handler;
    s->addedContext = context;
    return Eds::OK;
}

// Live-view image handles are answered first, with no session check: the buffer is zeroed and
// PropEvfZoom reads 1. For a camera, the busy window is checked before any lookup, so every read
// answers DeviceBusy during it. Strings are looked up before the white-balance shift, and that
// before integer values.
EdsError EdsSimulator::getPropertyData(EdsBaseRef ref, EdsPropertyID id, EdsInt32, EdsUInt32 size, void *outData)
{
    auto s = m_state;
    const CameraUse use(s, ref);
    if (auto r = s->gate(Op::GetPropertyData, id))
        return *r;
    if (!outData)
        return Eds::InvalidPointer;
    if (auto evf = s->find<SimEvfImage>(ref)) {
        // Live-view image metadata: zoom 1 over the whole frame, an empty histogram.
        std::memset(outData, 0, size);
        if (id == Eds::PropEvfZoom && size >= 4) {
            const std::uint32_t one = 1;
            std::memcpy(outData, &one, 4);
        }
        return Eds::OK;
    }
    auto cam = s->find<SimCamera>(ref);
    std::lock_guard lock(s->mutex);
    if (EdsError e = cameraState(cam, true))
        return e;
    if (Clock::now() < cam->busyUntil)
        return Eds::DeviceBusy;
    if (auto it = cam->strings.find(id); it != cam->strings.end()) {
        if (size == 0)
            return Eds::InvalidParameter;
        std::memset(outData, 0, size);
        // The string is cut to size-1 bytes and ends with a NUL: with size 8, a 20-character name
        // yields its first 7 characters.
        std::memcpy(outData, it->second.data(), std::min<std::size_t>(it->second.size(), size - 1));
        return Eds::OK;
    }
    if (id == Eds::PropWhiteBalanceShift) {
        if (size < 8)
            return Eds::InvalidParameter;
        std::memcpy(outData, cam->wbShift, 8);
        return Eds::OK;
    }
    auto it = cam->values.find(id);
    if (it == cam->values.end())
        return Eds::NotSupported;
    if (size < 4)
        return Eds::InvalidParameter;
    std::memcpy(outData, &it->second, 4);
    return Eds::OK;
}

// Every attempt is logged, including scripted and rejected ones. The logged value is the first 4
// bytes of data, or 0 when data is null or shorter. Writability follows PropAEModeSelect. The
// shift needs at least 8 bytes, and any other property exactly 4. A change event is queued only
// when the stored value actually changes.
EdsError EdsSimulator::setPropertyData(EdsBaseRef ref, EdsPropertyID id, EdsInt32, EdsUInt32 size,
                                       const void *data)
{
    auto s = m_state;
    const CameraUse use(s, ref);
    std::uint32_t value = 0;
    if (data && size >= 4)
        std::memcpy(&value, data, 4);
    auto record = [&](EdsError result) {
        std::lock_guard lock(s->mutex);
        s->writes.push_back({id, value, result});
        return result;
    };
    if (auto r = s->gate(Op::SetPropertyData, id))
        return record(*r);
    if (!data)
        return record(Eds::InvalidPointer);
    auto cam = s->find<SimCamera>(ref);
    EdsError result = Eds::OK;
    bool changed = false;
    {
        std::lock_guard lock(s->mutex);
        if (EdsError e = cameraState(cam, true)) {
            result = e;
        } else if (!writableInMode(id, cam->values[Eds::PropAEModeSelect])) {
            result = Eds::NotSupported;
        } else if (id == Eds::PropWhiteBalanceShift) {
            if (size < 8)
                result = Eds::InvalidParameter;
            else
                std::memcpy(cam->wbShift, data, 8);
        } else if (size != 4) {
            result = Eds::InvalidParameter;
        } else {
            // operator[] creates the entry, so writing an id the body did not have adds it, and
            // later reads of it succeed.
            changed = cam->values[id] != value;
            cam->values[id] = value;
        }
        s->writes.push_back({id, value, result});
    }
    if (changed)
        s->postProperty(cam, Eds::PropertyEventPropertyChanged, id, value);
    return result;
}

// form is always 0. access is 3 when writable in the current mode and 1 otherwise. At most 128
// allowed values are copied.
EdsError EdsSimulator::getPropertyDesc(EdsBaseRef ref, EdsPropertyID id, EdsPropertyDesc *outDesc)
{
    auto s = m_state;
    const CameraUse use(s, ref);
    if (auto r = s->gate(Op::GetPropertyDesc, id))
        return *r;
    if (!outDesc)
        return Eds::InvalidPointer;
    auto cam = s->find<SimCamera>(ref);
    std::lock_guard lock(s->mutex);
    if (EdsError e = cameraState(cam, true))
        return e;
    const auto values = descriptorValues(id);
    *outDesc = EdsPropertyDesc{};
    outDesc->form = 0;
    outDesc->access = writableInMode(id, cam->values[Eds::PropAEModeSelect]) ? 3 : 1;
    outDesc->numElements = EdsInt32(std::min<std::size_t>(values.size(), 128));
    for (int i = 0; i < outDesc->numElements; ++i)
        outDesc->propDesc[i] = values[i];
    return Eds::OK;
}

// The UILock command counts toward UILock, and any other value toward UIUnLock. Status commands
// are not added to the commands log.
EdsError EdsSimulator::sendStatusCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32)
{
    auto s = m_state;
    const CameraUse use(s, camera);
    if (auto r = s->gate(command == Eds::StatusCommandUILock ? Op::UILock : Op::UIUnLock))
        return *r;
    auto cam = s->find<SimCamera>(camera);
    std::lock_guard lock(s->mutex);
    return cameraState(cam, true);
}

// Maps the command to the Op used for gating. PressShutterButton and unknown commands both use
// Op::PressShutter. Every outcome after the gate is logged in commands. Events are queued only
// after the lock is released.
EdsError EdsSimulator::sendCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 param)
{
    auto s = m_state;
    const CameraUse use(s, camera);
    Op op = Op::PressShutter;
    switch (command) {
    case Eds::CommandExtendShutDownTimer: op = Op::ExtendShutDownTimer; break;
    case Eds::CommandBulbStart:
    case Eds::CommandBulbEnd: op = Op::Bulb; break;
    case Eds::CommandDoEvfAf: op = Op::EvfAf; break;
    case Eds::CommandDriveLensEvf: op = Op::DriveLens; break;
    default: break;
    }
    auto record = [&](EdsError result) {
        std::lock_guard lock(s->mutex);
        s->commands.push_back({command, param, result});
        return result;
    };
    if (auto r = s->gate(op))
        return record(*r);
    auto cam = s->find<SimCamera>(camera);
    bool transfer = false;
    EdsError captureError = 0;
    {
        std::lock_guard lock(s->mutex);
        if (EdsError e = cameraState(cam, true)) {
            s->commands.push_back({command, param, e});
            return e;
        }
        // Any non-Off shutter press during the busy window is refused. Off is still accepted, so a
        // held button can always be released.
        if (command == Eds::CommandPressShutterButton && EdsUInt32(param) != Eds::ShutterButtonOff
            && Clock::now() < cam->busyUntil) {
            s->commands.push_back({command, param, Eds::DeviceBusy});
            return Eds::DeviceBusy;
        }
        if (command == Eds::CommandPressShutterButton) {
            // Completely followed by Off takes one picture, or reports the stored capture error.
            // Off with no full press before it does nothing, and Halfway changes nothing.
            if (EdsUInt32(param) == Eds::ShutterButtonOff) {
                if (cam->pressed) {
                    if (cam->captureError) {
                        captureError = cam->captureError;
                        cam->captureError = 0;
                    } else {
                        transfer = true;
                    }
                }
                cam->pressed = false;
            } else if (EdsUInt32(param) == Eds::ShutterButtonCompletely
                       || EdsUInt32(param) == Eds::ShutterButtonCompletelyNonAF) {
                cam->pressed = true;
            }
        } else if (command == Eds::CommandBulbEnd) {
            // BulbEnd always takes a picture; BulbStart is only logged.
            transfer = true;
        }
        s->commands.push_back({command, param, Eds::OK});
    }
    if (captureError)
        s->postState(cam, Eds::StateEventCaptureError, captureError);
    if (transfer)
        s->postTransfer(cam);
    return Eds::OK;
}

// Reports the cached JPEG's byte count and the item's name.
EdsError EdsSimulator::getDirectoryItemInfo(EdsDirectoryItemRef item, EdsDirectoryItemInfo *outInfo)
{
    auto s = m_state;
    if (auto r = s->gate(Op::GetDirectoryItemInfo))
        return *r;
    auto it = s->find<SimItem>(item);
    if (!it)
        return Eds::InvalidHandle;
    if (!outInfo)
        return Eds::InvalidPointer;
    *outInfo = EdsDirectoryItemInfo{};
    outInfo->size = it->data->size();
    std::snprintf(outInfo->szFileName, sizeof outInfo->szFileName, "%s", it->name.c_str());
    return Eds::OK;
}

// Opens path for binary writing, truncating any existing file. Disposition and access are ignored.
// The file is closed when the handle is released to zero.
EdsError EdsSimulator::createFileStream(const char *path, EdsUInt32, EdsUInt32, EdsStreamRef *outStream)
{
    auto s = m_state;
    if (auto r = s->gate(Op::CreateFileStream))
        return *r;
    if (!path || !outStream)
        return Eds::InvalidPointer;
    auto file = std::make_shared<SimFile>();
    file->file = std::fopen(path, "wb");
    if (!file->file)
        return Eds::FileOpenError;
    std::lock_guard lock(s->mutex);
    *outStream = s->add(file);
    return Eds::OK;
}

// Only file streams accept a progress callback; memory streams answer InvalidHandle.
EdsError EdsSimulator::setProgressCallback(EdsBaseRef ref, EdsProgressCallback callback, EdsUInt32,
                                           void *context)
{
    auto s = m_state;
    auto file = s->find<SimFile>(ref);
    if (!file)
        return Eds::InvalidHandle;
    file->progress = callback;
    file->progressContext = context;
    return Eds::OK;
}

// Copies min(size, image size) bytes in 1 MiB chunks and starts the camera's busy window if the
// camera object still exists. After each chunk the progress callback gets the percent done: for
// 2.5 MiB that is 40, 80, then 100. If the callback sets cancel, the download stops at once
// without flushing.
EdsError EdsSimulator::download(EdsDirectoryItemRef item, EdsUInt64 size, EdsStreamRef stream)
{
    auto s = m_state;
    if (auto r = s->gate(Op::Download))
        return *r;
    auto it = s->find<SimItem>(item);
    auto file = s->find<SimFile>(stream);
    if (!it || !file)
        return Eds::InvalidHandle;
    if (auto cam = it->camera.lock()) {
        std::lock_guard lock(s->mutex);
        cam->busyUntil = Clock::now() + std::chrono::milliseconds(s->busyWindowMs.load());
    }
    const auto &data = *it->data;
    const std::size_t total = std::min<std::size_t>(size, data.size());
    constexpr std::size_t chunk = 1 << 20;
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(chunk, total - done);
        if (std::fwrite(data.data() + done, 1, n, file->file) != n)
            return Eds::FileWriteError;
        done += n;
        if (file->progress) {
            bool cancel = false;
            file->progress(EdsUInt32(done * 100 / std::max<std::size_t>(1, total)), file->progressContext,
                           &cancel);
            if (cancel)
                return 0x05;
        }
    }
    // The final flush makes a write error that stdio buffered surface as FileWriteError.
    if (std::fflush(file->file) != 0)
        return Eds::FileWriteError;
    return Eds::OK;
}

// These only check that the item handle is live; the item stays until it is released.
EdsError EdsSimulator::downloadComplete(EdsDirectoryItemRef item)
{
    auto s = m_state;
    if (auto r = s->gate(Op::DownloadComplete))
        return *r;
    return s->find<SimItem>(item) ? Eds::OK : Eds::InvalidHandle;
}

EdsError EdsSimulator::downloadCancel(EdsDirectoryItemRef item)
{
    auto s = m_state;
    if (auto r = s->gate(Op::DownloadCancel))
        return *r;
    return s->find<SimItem>(item) ? Eds::OK : Eds::InvalidHandle;
}

// The buffer is sized up front and never grows, so a frame that does not fit fails in
// downloadEvfImage; with size 0, every frame fails.
EdsError EdsSimulator::createMemoryStream(EdsUInt64 size, EdsStreamRef *outStream)
{
    auto s = m_state;
    if (auto r = s->gate(Op::CreateMemoryStream))
        return *r;
    if (!outStream)
        return Eds::InvalidPointer;
    auto memory = std::make_shared<SimMemory>();
    memory->buffer.resize(size);
    std::lock_guard lock(s->mutex);
    *outStream = s->add(memory);
    return Eds::OK;
}

// The image shares the stream's memory, so the buffer lives as long as either handle.
EdsError EdsSimulator::createEvfImageRef(EdsStreamRef stream, EdsEvfImageRef *outImage)
{
    auto s = m_state;
    if (auto r = s->gate(Op::CreateEvfImageRef))
        return *r;
    auto memory = s->find<SimMemory>(stream);
    if (!memory)
        return Eds::InvalidHandle;
    if (!outImage)
        return Eds::InvalidPointer;
    auto image = std::make_shared<SimEvfImage>();
    image->stream = memory;
    std::lock_guard lock(s->mutex);
    *outImage = s->add(image);
    return Eds::OK;
}

// Serves one paced live-view frame. Live view counts as on only with PropEvfMode 1 and the
// EvfOutputDevicePC bit set; otherwise the warm-up count is rearmed and the call answers
// ObjectNotReady. The call sleeps, without the lock, until one frame period after the last frame.
// It then rechecks plug and stall, and writes the frame at the stream's position.
EdsError EdsSimulator::downloadEvfImage(EdsCameraRef camera, EdsEvfImageRef imageRef)
{
    auto s = m_state;
    const CameraUse use(s, camera);
    if (auto r = s->gate(Op::DownloadEvfImage))
        return *r;
    auto cam = s->find<SimCamera>(camera);
    auto image = s->find<SimEvfImage>(imageRef);
    if (!image)
        return Eds::InvalidHandle;
    Clock::time_point due;
    int width, height;
    {
        std::lock_guard lock(s->mutex);
        if (EdsError e = cameraState(cam, true))
            return e;
        if (cam->values[Eds::PropEvfMode] != 1
            || !(cam->values[Eds::PropEvfOutputDevice] & Eds::EvfOutputDevicePC)) {
            cam->evfWarmup = kEvfWarmupFrames;
            return Eds::ObjectNotReady;
        }
        if (cam->evfWarmup > 0) {
            --cam->evfWarmup;
            return Eds::ObjectNotReady;
        }
        // The period is 1e9 / fps nanoseconds: 30 fps gives 33,333,333 ns. Any rate below 1 is
        // treated as 1, a one-second period.
        const auto period = std::chrono::nanoseconds(
            std::int64_t(1e9 / std::max(1.0, cam->spec.evfFps)));
        due = cam->lastFrame + period;
        width = cam->spec.evfWidth;
        height = cam->spec.evfHeight;
    }
    // The camera's own frame pace.
    if (due > Clock::now())
        std::this_thread::sleep_until(due);
    bool corrupt = false;
    std::uint64_t counter = 0;
    {
        std::lock_guard lock(s->mutex);
        // This is checked again because the body may have been unplugged during the sleep.
        if (!cam->plugged)
            return Eds::CommDisconnected;
        if (cam->evfStalled)
            return Eds::ObjectNotReady;
        cam->lastFrame = Clock::now();
        counter = ++cam->evfCounter;
        if (cam->corruptFrames > 0) {
            --cam->corruptFrames;
            corrupt = true;
        }
        ++s->evfServed;
    }
    const auto base = evfJpeg(width, height);
    char stamp[64];
    const int stampLength = std::snprintf(
        stamp, sizeof stamp, "MQSIM n=%llu t=%lld", static_cast<unsigned long long>(counter),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   Clock::now().time_since_epoch())
                                   .count()));
    // The total is the 2 start bytes, 2 marker bytes, 2 length bytes and the stamp, plus the base
    // image minus its own 2 start bytes: base + 4 + stamp length.
    const std::size_t total = base->size() + 4 + std::size_t(stampLength);
    SimMemory &memory = *image->stream;
    // The frame is refused, with the position unchanged, when it does not fit. Frames append at
    // the position, so reusing one stream needs a seek back before the next download.
    if (memory.position + total > memory.buffer.size())
        return Eds::MemAllocFailed;
    unsigned char *out = memory.buffer.data() + memory.position;
    out[0] = 0xFF;
    out[1] = 0xD8;
    out[2] = 0xFF;
    out[3] = 0xFE;
    out[4] = static_cast<unsigned char>((stampLength + 2) >> 8);
    out[5] = static_cast<unsigned char>((stampLength + 2) & 0xFF);
    std::memcpy(out + 6, stamp, std::size_t(stampLength));
    // The base image's first 2 bytes are skipped, since a start marker has already been written.
    std::memcpy(out + 6 + stampLength, base->data() + 2, base->size() - 2);
    if (corrupt) {
        // A corrupt frame keeps its stamp and body but loses its start marker.
        out[0] = 0;
        out[1] = 0;
    }
    memory.position += total;
    // length only grows, so seeking back and writing a shorter frame leaves the old length.
    memory.length = std::max(memory.length, memory.position);
    return Eds::OK;
}

// SeekCur measures from the position, SeekEnd from the length, and any other origin, SeekBegin
// included, from 0. The target must lie within 0 and the buffer size: SeekEnd with -10 on length 5
// gives -5, which answers InvalidParameter.
EdsError EdsSimulator::seek(EdsStreamRef stream, std::int64_t offset, EdsUInt32 origin)
{
    auto s = m_state;
    if (auto r = s->gate(Op::Seek))
        return *r;
    auto memory = s->find<SimMemory>(stream);
    if (!memory)
        return Eds::InvalidHandle;
    std::int64_t base = 0;
    if (origin == Eds::SeekCur)
        base = std::int64_t(memory->position);
    else if (origin == Eds::SeekEnd)
        base = std::int64_t(memory->length);
    const std::int64_t target = base + offset;
    if (target < 0 || target > std::int64_t(memory->buffer.size()))
        return Eds::InvalidParameter;
    memory->position = std::uint64_t(target);
    return Eds::OK;
}

// Not gated. The pointer is to the start of the buffer, not the position, and stays valid while
// the stream object lives.
EdsError EdsSimulator::getPointer(EdsStreamRef stream, void **outPointer)
{
    auto memory = m_state->find<SimMemory>(stream);
    if (!memory)
        return Eds::InvalidHandle;
    if (!outPointer)
        return Eds::InvalidPointer;
    *outPointer = memory->buffer.data();
    return Eds::OK;
}

EdsError EdsSimulator::getPosition(EdsStreamRef stream, EdsUInt64 *outPosition)
{
    auto memory = m_state->find<SimMemory>(stream);
    if (!memory)
        return Eds::InvalidHandle;
    if (!outPosition)
        return Eds::InvalidPointer;
    *outPosition = memory->position;
    return Eds::OK;
}

// Reports the highest position written, not the buffer's capacity.
EdsError EdsSimulator::getLength(EdsStreamRef stream, EdsUInt64 *outLength)
{
    auto memory = m_state->find<SimMemory>(stream);
    if (!memory)
        return Eds::InvalidHandle;
    if (!outLength)
        return Eds::InvalidPointer;
    *outLength = memory->length;
    return Eds::OK;
}
