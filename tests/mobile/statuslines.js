.pragma library

// Status lines from the demo's connection (a configuration arriving) may come at any time, so a test
// counts its own line among those a spy on statusMessage caught rather than looking at the last one.
function count(spy, text) {
    var n = 0
    for (var i = 0; i < spy.count; i++)
        n += spy.signalArguments[i][0] === text ? 1 : 0
    return n
}
