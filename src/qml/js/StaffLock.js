.pragma library
// Settings tabs that staff (anyone but the administrator) must unlock.

// staff_locked_tabs is a JSON array of tab indexes; anything else locks nothing.
function parseLockedTabs(text) {
    var parsed;
    try {
        parsed = JSON.parse(text);
    } catch (e) {
        return [];
    }
    if (!Array.isArray(parsed))
        return [];
    var out = [];
    for (var i = 0; i < parsed.length; ++i) {
        var n = Number(parsed[i]);
        if (typeof parsed[i] !== "boolean" && parsed[i] !== null && Number.isInteger(n) && out.indexOf(n) < 0)
            out.push(n);
    }
    return out;
}

function isTabLocked(index, isAdmin, lockedTabs) {
    if (isAdmin)
        return false;
    return (lockedTabs || []).indexOf(index) >= 0;
}

// The tab to show when the page opens on `current`.
function firstUnlockedTab(current, tabCount, isAdmin, lockedTabs) {
    if (!isTabLocked(current, isAdmin, lockedTabs))
        return current;
    for (var i = 0; i < tabCount; ++i) {
        if (!isTabLocked(i, isAdmin, lockedTabs))
            return i;
    }
    return current;
}
