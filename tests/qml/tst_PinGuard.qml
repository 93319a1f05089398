import QtQuick
import QtTest
import "qrc:/js/PinGuard.js" as PinGuard

TestCase {
    name: "PinGuard"

    function test_equals_data() {
        return [{ tag: "same", a: "7351", b: "7351", eq: true }, { tag: "prefix", a: "735", b: "7351", eq: false },
                { tag: "longer", a: "73510", b: "7351", eq: false }, { tag: "empty", a: "", b: "", eq: true },
                { tag: "one digit off", a: "7350", b: "7351", eq: false }];
    }
    function test_equals(d) { compare(PinGuard.equals(d.a, d.b), d.eq) }

    function test_backoff() {
        PinGuard.reset("t");
        var t = 1000;
        for (var i = 0; i < 3; ++i)
            verify(!PinGuard.check("t", "0000", "7351", t).ok);
        // After three wrong tries even the right PIN waits.
        var r = PinGuard.check("t", "7351", "7351", t + 10);
        verify(!r.ok);
        verify(r.waitMs > 0);
        verify(PinGuard.check("t", "7351", "7351", t + 1000).ok);
        // A success starts the count again.
        verify(!PinGuard.check("t", "1", "7351", t + 1001).ok);
        verify(PinGuard.check("t", "7351", "7351", t + 1002).ok);
        compare(PinGuard.retryDelayMs(20), 60000);
    }
}
