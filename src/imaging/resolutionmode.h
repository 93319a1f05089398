#pragma once

// The process-wide resolution base of frames and compositions (app setting image_resolution_mode).
enum class ResolutionMode : int {
    PrinterCanvas = 0,  // the printer's 600 dpi paper canvas
    DoubleCanvas = 1,   // twice that canvas
    NativePhoto = 2,    // raise the canvas so the first photo keeps its native resolution
};
