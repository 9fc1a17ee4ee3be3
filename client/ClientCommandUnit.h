// The client's command line: parses the arguments, runs one command against the door-lock
// port and turns what happened into the exit status that scripts rely on.
//
// Answers go to standard output, errors to standard error; `send` reads standard input when
// it has no file. Runs on the program's one thread.
#pragma once

// What the exit status tells a script.
enum TClientExit : int {
  ExitAnswered200 = 0,  // the service answered 200; ping: the port accepts connections
  ExitAnswered500 = 1,  // the service answered 500: the operation failed at the encoder
  ExitRefused = 2,      // the service closed the connection without an answer
  ExitNoAnswer = 3,     // no connection, or no whole answer of the service
  ExitUsage = 64,       // bad command line or input; nothing was sent
};

// Runs the client on the program's arguments and returns its exit status.
int RunDoorlockClient(int Argc, char** Argv);
