/*
 * Renders a command as its name, priority and attempt, plus queue wait and run time in whole
 * milliseconds once those stamps exist.
 */
#include "camera/canon/command.h"

namespace CameraApp {

std::string Command::describe() const
{
    std::string text = "[" + name + "] priority=" + std::to_string(priority) + " attempt=" + std::to_string(attempt);
    // A zero stamp means that phase has not been reached; integer division truncates, so 2,500,000
    // ns prints as 2ms.
    if (startedAt != 0 && startedAt - enqueuedAt >= 0)
        text += " queue_wait=" + std::to_string((startedAt - enqueuedAt) / 1000000) + "ms";
    if (finishedAt != 0 && finishedAt - startedAt >= 0)
        text += " exec_time=" + std::to_string((finishedAt - startedAt) / 1000000) + "ms";
    return text;
}

} // namespace CameraApp
