.pragma library
// The camera's exposure-mode dial as the video-mode banner shows it. Codes are the raw values the
// camera front reports as cameraAEMode (the Canon SDK's AE-mode codes); the booth shoots only in M.

var MANUAL = 0x03;
var modes = [
    { code: 0x09, label: "AUTO" },
    { code: 0x19, label: "SCN" },
    { code: 0x00, label: "P" },
    { code: 0x02, label: "Av" },
    { code: 0x01, label: "Tv" },
    { code: 0x03, label: "M" },
    { code: 0x1A, label: "Fv" },
    { code: 0x14, label: "VIDEO" },
    { code: 0x15, label: "MOVIE" }
];

// Row of the dial position in the strip, -1 when the camera reports a code the strip lacks.
function currentIndex(aeMode) {
    for (var i = 0; i < modes.length; ++i)
        if (modes[i].code === aeMode)
            return i;
    return -1;
}

function accepted(code) { return code === MANUAL; }

// How one cell of the strip is marked: "current-ok" (the dial is on M), "current-wrong" (on this
// mode, which is not M), "target" (M while the dial is elsewhere) or "" (nothing).
function mark(code, aeMode) {
    if (code === aeMode && currentIndex(aeMode) >= 0)
        return accepted(code) ? "current-ok" : "current-wrong";
    return accepted(code) ? "target" : "";
}

// The retry countdown: 5, 4, 3, 2, 1, then 5 again (the camera front retries about then).
var countdownFrom = 5;
function nextSecond(seconds) { return seconds <= 1 ? countdownFrom : seconds - 1; }

function statusText(connecting, seconds) {
    return connecting ? "Đang kết nối lại..." : "Thử lại sau  " + seconds + "  giây...";
}
