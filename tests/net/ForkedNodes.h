// Runs a game's nodes as child processes, one each, on UDP hosts opened here
// on 127.0.0.1 before the fork (their ports in <dir>/ports.txt), and
// collects what each wrote into its own file of the run's folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UdpTestNetwork.h"
#include "platform/PlatTime.h"

using NodeNets = std::vector<std::unique_ptr<UdpTestNetwork>>;
using NodeMain = int (*)(int slot, NodeNets& nets, const std::string& dir);

// In a child: the ports of every node, as the parent wrote them.
inline std::vector<int> ReadNodePorts(const std::string& dir, int count) {
    std::ifstream portsFile(dir + "/ports.txt");
    std::vector<int> ports(static_cast<size_t>(count));
    for (int& p : ports) portsFile >> p;
    return ports;
}

inline std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Forks count nodes, each running node(slot, nets, dir) and exiting with its
// result; waits up to limitMs, calling poll(codes) every 20 ms (-1 while a
// node runs), then kills what is left. dir is a fresh folder from tmpl
// ("/tmp/palisade_<name>_XXXXXX"); every node must have ended with 0.
inline void RunForkedNodes(const char* tmpl, int count, uint32_t limitMs, NodeMain node, std::string& dir,
                           const std::function<void(const std::vector<int>&)>& poll = nullptr) {
    std::string name = tmpl;
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
    NodeNets nets;
    {
        std::ofstream ports(dir + "/ports.txt");
        for (int i = 0; i < count; ++i) {
            nets.push_back(std::make_unique<UdpTestNetwork>(100u + uint32_t(i)));
            ASSERT_TRUE(nets.back()->Host().Open("127.0.0.1", 0, 8));
            ports << nets.back()->Host().GetPort() << "\n";
        }
    }
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(node(i, nets, dir));
        children.push_back(pid);
    }
    nets.clear();
    std::vector<int> codes(size_t(count), -1);
    const uint32_t start = plat::GetTickCount();
    int left = count;
    while (left > 0 && plat::GetTickCount() - start < limitMs) {
        for (int i = 0; i < count; ++i) {
            if (codes[size_t(i)] != -1) continue;
            int status = 0;
            if (waitpid(children[size_t(i)], &status, WNOHANG) == children[size_t(i)]) {
                codes[size_t(i)] = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
                --left;
            }
        }
        if (poll) poll(codes);
        plat::Sleep(20);
    }
    for (int i = 0; i < count; ++i)
        if (codes[size_t(i)] == -1) {
            kill(children[size_t(i)], SIGKILL);
            waitpid(children[size_t(i)], nullptr, 0);
        }
    for (int i = 0; i < count; ++i) ASSERT_EQ(codes[size_t(i)], 0) << "node " << i;
}
