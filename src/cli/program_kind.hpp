#pragma once

namespace pelmarin::cli {

// Which of the two programs built from these sources is running. They share the command
// tree and differ in logging, a few handlers and the exit codes of some failures.
enum class ProgramKind {
    Console,     // pelmarin
    Windowless,  // pelmarinw
};

}  // namespace pelmarin::cli
