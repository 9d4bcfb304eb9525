#pragma once

// The executable's entry: runs the flow over the real process and ends it with the exit
// code of the outcome.
namespace velmora::entry {

int main_entry(int argc, char** argv);

}  // namespace velmora::entry
