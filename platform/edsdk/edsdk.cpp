/*
 * Keeps the process-wide binding behind a mutex; edsApi() installs an EdsAbsentSdk when none is
 * set, so setEdsApi(nullptr) makes the next call fall back to it.
 */
#include "platform/edsdk/edsdk.h"

#include "platform/edsdk/edsabsentsdk.h"

#include <mutex>

namespace {
std::mutex g_apiMutex;
std::shared_ptr<EdsApi> g_api;
} // namespace

std::shared_ptr<EdsApi> edsApi()
{
    std::lock_guard lock(g_apiMutex);
    if (!g_api)
        g_api = std::make_shared<EdsAbsentSdk>();
    return g_api;
}

void setEdsApi(std::shared_ptr<EdsApi> api)
{
    std::lock_guard lock(g_apiMutex);
    g_api = std::move(api);
}
