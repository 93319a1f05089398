#pragma once

#include <QImage>
#include <functional>

// Changes a photo in place after it has been cropped, scaled to its slot and sharpened, just before
// it is drawn. May be empty. Called on the composing thread, one photo at a time.
using PhotoProcessor = std::function<void(QImage &)>;
