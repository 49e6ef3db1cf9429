#pragma once
// Library-wide globals: the exception handler, line ends and the application title.

#include "JubExceptionHandler.h"

#include <string>

inline constexpr const char* CRLF = "\r\n";
inline constexpr const char* CRLFCRLF = "\r\n\r\n";

// Created by JubGlobalInitialize, freed by JubGlobalFinalize; never null in between.
extern TJubExceptionHandler* ExceptionHandler;

void JubGlobalInitialize();
void JubGlobalFinalize();

// The title that captions the program's message boxes.
std::string ApplicationTitle();
void SetApplicationTitle(const std::string& title);
