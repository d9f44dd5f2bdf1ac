// Where this build put the programs and files the tests use. They are compiled into one
// generated source file rather than passed in every test's compile flags: a flag holding the
// clone's own path makes a compiler cache miss on every file, for every other clone.
#pragma once

namespace kassa::test::built {

extern const char *const fprnPlugin;        // the registrar emulator's plugin
extern const char *const program;           // the till itself
extern const char *const util;              // the operator tool, kassa-util
extern const char *const closingChild;      // one closing as a process of its own
extern const char *const stubBarePlugin;    // a plugin exporting only its version, current
extern const char *const stubOldPlugin;     // the same, of an old interface
extern const char *const stubMarkPlugin;    // a plugin that marks its loading
extern const char *const sqlDir;            // the schema and the other scripts
extern const char *const testPswFile;       // the server's password, written by the test command
extern const char *const testDbDir;         // where the server may create throw-away databases
extern const char *const fuzzCorpus;        // the readers' seed files
extern const char *const displayConfig1024; // a 1024 x 768 display for the screen tests

} // namespace kassa::test::built
