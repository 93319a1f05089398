.pragma library
// Styles and timing of the settings page's toast.

var durationMs = 3000;
// A refusal (what the operator asked for did not happen, and why) stays long enough to be read.
var refusalMs = 10000;
var fadeInMs = 200;
var fadeOutMs = 300;
var defaultWidth = 280;

// The sign drawn before the message; none when the message starts with it already (the QR
// notice's "✓ Đã lưu mã QR: …" read "✓ ✓ Đã lưu mã QR").
function iconFor(icon, message) {
    return String(message || "").indexOf(icon) === 0 ? "" : icon;
}

function style(kind) {
    if (kind === "error")
        return { icon: "✕", textColor: "#ff6b6b", background: "#2e1a1a", border: "#a03030", width: 360 };
    if (kind === "warning")
        return { icon: "⚠", textColor: "#ffd54f", background: "#332a14", border: "#b8860b", width: 360 };
    return { icon: "✓", textColor: "#4caf50", background: "#1a2e1a", border: "#2d6a2d", width: 280 };
}
