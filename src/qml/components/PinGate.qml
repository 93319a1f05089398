import QtQml
import "../js/PinGuard.js" as PinGuard

// What a PIN dialog does with a try, for every dialog of the operator's gates: the wrong mark,
// the back-off countdown after repeated wrong tries, and whether the typed PIN stays. A try made
// while the gate still waits keeps the typed PIN for the try after the countdown.
QtObject {
    id: gate
    property string name: ""
    // Counts down only while its dialog is shown.
    property bool active: false
    property bool wrong: false
    // Milliseconds until the gate takes another try; counted down.
    property int waitLeftMs: 0
    readonly property string waitText: waitLeftMs > 0 ? PinGuard.waitText(waitLeftMs) : ""

    // A dialog just opened: no mark, the wait the gate is in.
    function reset() {
        wrong = false;
        refresh();
    }
    function refresh() {
        waitLeftMs = PinGuard.waitMs(name, Date.now());
    }
    // "ok", "wait" (refused while the gate waits: keep the typed PIN) or "wrong" (clear it).
    function attempt(typed, expected) {
        const r = PinGuard.check(name, typed, expected, Date.now());
        refresh();
        if (r.ok) {
            wrong = false;
            return "ok";
        }
        if (r.waitMs > 0)
            return "wait";
        wrong = true;
        return "wrong";
    }

    property Timer _tick: Timer {
        interval: 250
        repeat: true
        running: gate.active && gate.waitLeftMs > 0
        onTriggered: gate.refresh()
    }
}
