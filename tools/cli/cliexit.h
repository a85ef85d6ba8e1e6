#pragma once

// Exit codes of zelk-cli. Scripts rely on them, so the numbers never change; new failures get new
// numbers.
enum CliExit : int {
    CliOk = 0,
    // Unknown option, missing or malformed argument, unreadable or invalid file.
    CliUsage = 1,
    // No connection: the address does not resolve, the connection is refused or closed, the hub
    // refuses the login.
    CliNoConnection = 2,
    // The device did not answer in time (firmware handshake, a read, the terminal, the CAN scan).
    CliTimeout = 3,
    // The connected firmware is only partly supported and the command is not among the allowed ones.
    CliLimited = 4,
    // A configuration from the device does not match the definitions in use (layout signature).
    CliSignature = 5,
    // The device did not acknowledge a write, or did not keep every written value.
    CliWriteFailed = 6,
    // diff: the device's values differ from the backup or file.
    CliDiffers = 7,
    // A motor detection ended without success; the printed report says why.
    CliDetectFailed = 8,
};
