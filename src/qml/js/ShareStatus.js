.pragma library
// Decisions of the sharing tab's upload card.

// Statistics from getEventUploadStats, with the defaults for missing members.
function stats(map) {
    map = map || {};
    return { total: map.totalPhotos !== undefined ? map.totalPhotos : 0,
             pending: map.pendingFiles !== undefined ? map.pendingFiles : 0,
             online: map.isOnline !== undefined ? !!map.isOnline : true };
}
function uploaded(s) { return Math.max(0, s.total - s.pending); }
function frameColor(s) { return s.pending > 0 ? (s.online ? "#f59e0b" : "#ef4444") : "#22543d"; }
function barColor(s) { return s.pending > 0 ? frameColor(s) : "#22c55e"; }
function barFraction(s) { return s.total > 0 ? uploaded(s) / s.total : 0; }
function counterText(s) { return uploaded(s) + "/" + s.total + " ảnh đã upload"; }
function pendingText(s) { return s.pending > 0 ? s.pending + " chờ" : (s.total > 0 ? "✓" : ""); }
function pendingColor(s) { return s.pending > 0 ? (s.online ? "#fbbf24" : "#f87171") : "#4ade80"; }
function statusLine(s) {
    if (s.pending <= 0)
        return "";
    return s.online ? "Đang upload..." : "Mất mạng — sẽ tự upload khi có kết nối trở lại.";
}
function pulses(s) { return !s.online && s.pending > 0; }
function qrSource(url) { return url ? "image://qrgen/" + encodeURIComponent(url) : ""; }
// Placeholder of a secret field, which never holds the stored secret: its hint ("••••" and
// the last four characters) when one is stored, otherwise what to enter.
function secretPlaceholder(hint, emptyText) { return hint ? "Đang dùng " + hint + " — nhập để thay" : emptyText; }
