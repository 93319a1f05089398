.pragma library
// PIN and code checks of the operator's gates: compared in constant time, and after three
// wrong tries each further try waits longer (1 s, 2 s, 4 s ... up to 60 s). The state is per
// gate and shared by every dialog of that gate for the life of the program.

var FREE_TRIES = 3;
var MAX_DELAY_MS = 60000;
var _gates = {};

// Same length and characters, in time that depends only on the lengths.
function equals(typed, expected) {
    var a = String(typed), b = String(expected);
    var diff = a.length ^ b.length;
    var n = Math.max(a.length, b.length);
    for (var i = 0; i < n; ++i)
        diff |= (i < a.length ? a.charCodeAt(i) : 0) ^ (i < b.length ? b.charCodeAt(i) : 0);
    return diff === 0;
}

function retryDelayMs(failures) {
    if (failures < FREE_TRIES)
        return 0;
    return Math.min(MAX_DELAY_MS, 1000 * Math.pow(2, failures - FREE_TRIES));
}

function _gate(name) {
    if (!_gates[name])
        _gates[name] = { failures: 0, lockedUntil: 0 };
    return _gates[name];
}

// { ok, waitMs }: waitMs > 0 when the try was refused because the gate is still waiting.
function check(gate, typed, expected, nowMs) {
    var g = _gate(gate);
    if (nowMs < g.lockedUntil)
        return { ok: false, waitMs: g.lockedUntil - nowMs };
    if (equals(typed, expected)) {
        g.failures = 0;
        g.lockedUntil = 0;
        return { ok: true, waitMs: 0 };
    }
    g.failures += 1;
    g.lockedUntil = nowMs + retryDelayMs(g.failures);
    return { ok: false, waitMs: 0 };
}

// Milliseconds the gate still waits before it takes another try (0 when it takes one now).
function waitMs(gate, nowMs) {
    var g = _gates[gate];
    return g ? Math.max(0, g.lockedUntil - nowMs) : 0;
}

// What the operator reads while the gate waits: the seconds left, rounded up.
function waitText(ms) {
    return "Đã nhập sai nhiều lần — thử lại sau " + Math.max(1, Math.ceil(ms / 1000)) + " giây";
}

function reset(gate) {
    delete _gates[gate];
}
