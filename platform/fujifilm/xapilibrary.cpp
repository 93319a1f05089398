/*
 * Loads the XAPI library from an absolute path with dlopen and fills an XapiTable by looking up
 * each entry listed in MQ_XAPI_ENTRIES with dlsym. The handle and its path persist across calls:
 * opening the same path again reuses the loaded library and only resolves the entries again, while
 * a different path closes it first.
 */
#include "platform/fujifilm/xapilibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

XapiLibrary::~XapiLibrary() = default;

std::string XapiLibrary::programFolder()
{
    char buf[PATH_MAX];
    // readlink adds no NUL and may fill the buffer, so one byte is held back and the string is
    // built from the returned length; "/opt/app/bin/prog" gives "/opt/app/bin".
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    const std::string exe(buf, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

bool XapiLibrary::open(const std::string &path, XapiTable &table, std::string *missing)
{
    // Cleared first, so every early return leaves all entries null.
    table = XapiTable();
    if (m_handle && path != m_path)
        close(); // another file than the one still loaded (whose entries were incomplete)
    if (!m_handle) {
        // Only an absolute path: a bare name would make dlopen search LD_LIBRARY_PATH and the system.
        if (path.empty() || path.front() != '/')
            return false;
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return false;
        m_path = path;
    }
    bool ok = true;
// Every entry is looked up even after a failure, but only the first missing required name is
// reported, because ok is already false for any later one.
#define MQ_XAPI_RESOLVE(type, field, name, required)                                                        \
    table.field = reinterpret_cast<type>(::dlsym(m_handle, name));                                          \
    if (required && !table.field) {                                                                         \
        if (ok && missing)                                                                                  \
            *missing = name;                                                                                \
        ok = false;                                                                                         \
    }
    MQ_XAPI_ENTRIES(MQ_XAPI_RESOLVE)
#undef MQ_XAPI_RESOLVE
    return ok;
}

void XapiLibrary::close()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}
