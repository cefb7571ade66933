#pragma once
// The engine's steps against a scripted line that answers each write of the
// program by its exact text, for answers the simulator never gives: short
// memory lines, hardware lists of any length, prompts that come late.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "session/upgrade_app.h"
#include "platform/clock.h"
#include "platform/ports/port_map.h"
#include "platform/process.h"
#include "platform/testing/scripted_line.h"
#include "platform/testing/scripted_user.h"
#include "support/scoped_folder.h"
#include "engine_sim_fixture.h"
#include "support/recording_view.h"
#include "upgrade/upgrade_engine.h"

namespace engine_test {

class EngineLineTest : public ::testing::Test {
protected:
    static constexpr const char* kPortName = "COM7";

    void SetUp() override {
        m_line.BindAs(kPortName);
        m_line.SetResponder([this](platform::CScriptedLine& line, const platform::CScriptedLine::WriteRecord& record) {
            const auto it = m_mapAnswers.find(record.strBytes);
            if (it == m_mapAnswers.end() || it->second.empty()) {
                return;
            }
            const std::string strAnswer = it->second.front();
            // The last answer stays for every later write of the text.
            if (it->second.size() > 1) {
                it->second.pop_front();
            }
            if (!strAnswer.empty()) {
                line.ArriveInMillis(2, strAnswer);
            }
        });
        m_app.m_strPortName = kPortName;
        m_app.m_nBaudRate = 9600;
        m_app.m_nCommTimeout = 2000;
        m_app.m_strUnit = "Stalwart";
        m_app.m_strVersion = "16.30";
        m_app.m_strAccessWord = "SEAFLOW!";
        m_app.m_strCalFilePath = m_strDir + "/halvard_flash.tmp";
        m_app.m_serial.SetPortName(kPortName);
        m_app.m_serial.SetBaudRate(9600);
        m_user.AnswerBox("", platform::BoxAnswer::Ok);
    }
    void TearDown() override {
        m_app.m_calFile.Close();
        m_app.m_serial.Close();
        platform::CPortMap::Instance().Unbind(kPortName);
    }

    // Answers to a write of exactly this text, one per write in turn; an
    // empty answer is silence.
    void On(const std::string& strWrite, std::deque<std::string> queAnswers) {
        m_mapAnswers[strWrite] = std::move(queAnswers);
    }
    // The answers of an instrument that lets the program into its memory mode.
    void AnswerMemoryModeEntry(const std::string& strSettingsCommand, char chLetter) {
        On("\n", {"\r\n>"});
        On(strSettingsCommand, {"\r\n>"});
        On("\n\n", {"\r\n>\r\n>"});
        On("ENGRON\r", {"\r\nAccess word:"});
        On("SEAFLOW!\r", {"\r\nEngineering mode on\r\n>"});
        On(std::string("@") + chLetter + "\r", {"\r\n%"});
    }
    void OpenPort() { ASSERT_EQ(m_app.m_serial.Open(), 1); }
    std::vector<std::string> Writes() const {
        std::vector<std::string> vecWrites;
        for (const auto& record : m_line.Writes()) {
            vecWrites.push_back(record.strBytes);
        }
        return vecWrites;
    }

    platform::CVirtualClock m_clock;
    platform::CClockScope m_clockScope{m_clock};
    platform::CScriptedLine m_line{m_clock};
    platform::CScriptedUser m_user;
    platform::CExitRecorder m_exit;
    CUpgradeApp m_app;
    CRecordingView m_view;
    CUpgradeEngine m_engine{m_app, m_view};
    CScopedFolder m_folder{"engine_line"};
    const std::string& m_strDir = m_folder.Path();

private:
    std::map<std::string, std::deque<std::string>> m_mapAnswers;
};

}  // namespace engine_test
