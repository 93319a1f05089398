/*
 * Reads and writes one camera's properties through the SDK and mirrors successful results into the
 * shared DeviceState caches under its mutex. Each call builds a body that captures the API, a
 * camera reference from holdRef and any buffer by value, then runs it through the command queue
 * (32-bit reads and writes, once setQueue was called) or through retryOnBusy. Results are copied
 * out of the shared buffers only after the call has returned, and caches change only on success.
 * loadAllProperties asks the boot-window predicate how much to read.
 */
#include "camera/canon/cameraproperties.h"

#include "camera/canon/canonlog.h"
#include "camera/canon/commandqueue.h"
#include "camera/canon/edscall.h"

#include <array>
#include <cstring>
#include <vector>

namespace CameraApp {

CameraProperties::CameraProperties(EdsCameraRef camera, std::shared_ptr<DeviceState> state,
                                   std::function<bool()> bootWindow)
    : m_camera(camera)
    , m_state(std::move(state))
    , m_bootWindow(std::move(bootWindow))
{
}

Result CameraProperties::getDescriptor(std::uint32_t id, PropertyDescriptor &descriptor)
{
    const std::string name = "GetPropertyDesc(0x" + hex8(id) + ")";
    // Each attempt resets the shared descriptor first, so a retry never sees fields left behind by
    // a failed attempt.
    auto sdkDesc = std::make_shared<EdsPropertyDesc>();
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    Result r = retryOnBusy(name, [api, camera, id, sdkDesc] {
        *sdkDesc = EdsPropertyDesc{};
        return api->getPropertyDesc(camera.get(), id, sdkDesc.get());
    }, true);
    if (!r.ok()) {
        logLine(LogWarning, "GetPropertyDesc(0x" + hex8(id) + ") FAILED: " + r.text);
        return r;
    }
    // Copied once after the call returned; only the copy is read from here on.
    const EdsPropertyDesc desc = *sdkDesc;
    descriptor.propertyId = id;
    descriptor.access = desc.access;
    descriptor.values.clear();
    // numElements bounds the copy from propDesc only after clamping to 0..128: -1 copies nothing
    // and 300 copies 128.
    const int count = std::clamp(desc.numElements, 0, 128);
    descriptor.values.assign(desc.propDesc, desc.propDesc + count);

    const bool writable = descriptor.writable();
    std::string line = "PropDesc 0x" + hex8(id) + ": access=" + std::to_string(desc.access)
                       + (writable ? " [RW]" : " [RO]") + " numElements=" + std::to_string(desc.numElements);
    // Log level follows the descriptor: debug only for a writable property with values, a warning
    // otherwise.
    if (writable && count > 0)
        logLine(LogDebug, line);
    else if (writable)
        logLine(LogWarning, line + " — no valid values (camera mode may lock this property)");
    else
        logLine(LogWarning, line + " — property is READ-ONLY on this camera/mode");

    // Cached only on success, so a failed read leaves any earlier cached descriptor in place.
    std::lock_guard lock(m_state->mutex);
    m_state->descriptors[id] = descriptor;
    return {};
}

Result CameraProperties::loadAllProperties()
{
    std::uint32_t value = 0;
    std::string text;
    // An empty predicate counts as outside the boot window, so the full list is read.
    if (m_bootWindow && m_bootWindow()) {
        logDebug("CameraProperties::loadAllProperties", "Boot window active - loading only critical properties");
        // Results of these four reads are ignored; the log line reads the product name back from
        // the cache, so it shows whatever the cache held if the string read failed.
        getUInt32(Eds::PropBatteryLevel, value);
        getUInt32(Eds::PropAvailableShots, value);
        getString(Eds::PropProductName, text);
        getString(Eds::PropBodyIdEx, text);
        logLine(LogInfo, "Loaded critical properties for " + m_state->cachedString(Eds::PropProductName)
                             + " (boot window)");
        return {};
    }
    // Each id is read on its own; a failure neither stops the loop nor is logged here, and value
    // is scratch, since the cache keeps the results.
    for (std::uint32_t id : {0x0400u, 0x0406u, 0x0405u, 0x0402u, 0x0403u, 0x0407u, 0x0100u, 0x0106u, 0x0107u,
                             0x0401u, 0x0008u, 0x040Au, 0x0500u, 0x050Eu, 0x000Bu})
        getUInt32(id, value);
    getString(Eds::PropProductName, text);
    getString(Eds::PropBodyIdEx, text);
    logLine(LogInfo, "Loaded all properties for " + m_state->cachedString(Eds::PropProductName));
    return {};
}

Result CameraProperties::getString(std::uint32_t id, std::string &text)
{
    // Shared with the read: an attempt abandoned after its time-out still writes into live memory.
    auto buffer = std::make_shared<std::array<char, 256>>();
    // Zero-filled so a reply shorter than 256 bytes is still terminated.
    buffer->fill(0);
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    Result r = retryOnBusy("GetPropertyString(" + std::to_string(id) + ")", [api, camera, id, buffer] {
        return api->getPropertyData(camera.get(), id, 0, 256, buffer->data());
    }, true);
    if (r.ok()) {
        // The copy is taken once the guard has given up on any earlier attempt's thread.
        std::array<char, 256> copy = *buffer;
        // Forcing the last byte to 0 caps the text at 255 characters even when the camera filled
        // every byte.
        copy[255] = 0;
        text = copy.data();
        std::lock_guard lock(m_state->mutex);
        m_state->strings[id] = text;
    }
    return r;
}

Result CameraProperties::getUInt32(std::uint32_t id, std::uint32_t &value)
{
    // The holder is written only when the SDK returns 0, so on failure the out parameter and the
    // cache stay untouched.
    auto holder = std::make_shared<std::uint32_t>(0);
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    auto body = [api, camera, id, holder] {
        std::uint32_t v = 0;
        const EdsError e = api->getPropertyData(camera.get(), id, 0, 4, &v);
        if (e == 0)
            *holder = v;
        return e;
    };
    if (m_queue) {
        const std::uint32_t code = m_queue->enqueueAndWait(0, 2, "GetUInt32(0x" + hex8(id) + ")", body);
        if (code == 0) {
            // The holder is read only after the queue reported code 0.
            value = *holder;
            std::lock_guard lock(m_state->mutex);
            m_state->values[id] = value;
        }
        return makeEdsResult(code, "GetProperty");
    }
    Result r = retryOnBusy("GetProperty(" + std::to_string(id) + ")", body, true);
    if (r.ok()) {
        value = *holder;
        std::lock_guard lock(m_state->mutex);
        m_state->values[id] = value;
    }
    return r;
}

Result CameraProperties::setUInt32(std::uint32_t id, std::uint32_t value)
{
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    if (m_queue) {
        const std::uint32_t code = m_queue->enqueueAndWait(
            1, 2, "SetUInt32(0x" + hex8(id) + ")",
            [api, camera, id, value] { return api->setPropertyData(camera.get(), id, 0, 4, &value); });
        if (code == 0) {
            std::lock_guard lock(m_state->mutex);
            m_state->values[id] = value;
        }
        return makeEdsResult(code, "SetProperty");
    }
    // Queued writes update the cache here, on the caller's thread, after a zero code; direct
    // writes do it inside the body, which holds its own copy of the state pointer, so an attempt
    // finishing late still records the value.
    auto state = m_state;
    return retryOnBusy("SetProperty(" + std::to_string(id) + ")", [api, camera, id, value, state] {
        const EdsError e = api->setPropertyData(camera.get(), id, 0, 4, &value);
        if (e == 0) {
            std::lock_guard lock(state->mutex);
            state->values[id] = value;
        }
        return e;
    }, true);
}

Result CameraProperties::setRaw(std::uint32_t id, std::uint32_t size, const void *data)
{
    // The caller's bytes are copied into a shared vector at once, so the caller may free its
    // buffer when this returns even if an attempt runs on; setRaw leaves the caches alone.
    auto copy = std::make_shared<std::vector<unsigned char>>(static_cast<const unsigned char *>(data),
                                                             static_cast<const unsigned char *>(data) + size);
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    return retryOnBusy("SetPropertyRaw", [api, camera, id, copy] {
        return api->setPropertyData(camera.get(), id, 0, std::uint32_t(copy->size()), copy->data());
    }, true);
}

Result CameraProperties::getWBShift(std::int32_t &first, std::int32_t &second)
{
    auto buffer = std::make_shared<std::array<std::int32_t, 2>>();
    buffer->fill(0);
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    // Eight bytes fill the two signed 32-bit slots; first and second are written only on success.
    Result r = retryOnBusy("GetWBShift", [api, camera, buffer] {
        return api->getPropertyData(camera.get(), Eds::PropWhiteBalanceShift, 0, 8, buffer->data());
    }, true);
    if (r.ok()) {
        first = (*buffer)[0];
        second = (*buffer)[1];
    }
    return r;
}

} // namespace CameraApp
