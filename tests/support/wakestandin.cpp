// Stands in for zegarnik-wake: records what the program hands it, one line per event, in the
// file ZEGARNIK_WAKE_RECORD names, and answers "armed" and the moment, or the line
// ZEGARNIK_WAKE_ANSWER holds when that is set. The real helper checks moments against the real
// clock; this one takes any, so a test on a fake clock sees every moment.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

int main()
{
    const char* recordPath = std::getenv("ZEGARNIK_WAKE_RECORD");
    const char* answerMode = std::getenv("ZEGARNIK_WAKE_ANSWER");
    if (!recordPath)
        return 2;
    const std::string answer = answerMode ? answerMode : "";
    std::ofstream record(recordPath, std::ios::app);
    record << "start " << getpid() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        record << "moment " << line << std::endl;
        if (!answer.empty())
            std::cout << answer << std::endl;
        else
            std::cout << "armed " << line << std::endl;
    }
    record << "eof" << std::endl;
    return 0;
}
