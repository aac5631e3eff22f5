/*
 * A background thread publishes a random sample headline into a random channel of the store once
 * per period. About a quarter of these messages are flagged "VIP". The constructor starts the
 * thread, and the jthread's stop request, issued on destruction, ends it.
 */
#include "demo.h"

#include <array>
#include <random>
#include <string_view>

namespace marovia::newsdesk {
namespace {

constexpr std::array<std::string_view, 16> kHeadlines{
    "央行宣布下调存款准备金率0.25个百分点",
    "多家券商上调半导体板块评级",
    "新能源汽车销量连续三个月环比增长",
    "北向资金今日净流入超50亿元",
    "创新药获批上市，医药板块午后走强",
    "机构调研：光伏产业链价格企稳回升",
    "传闻大型国企重组方案即将公布，公司称以公告为准",
    "沪指午后震荡回升，两市成交额放大",
    "消费电子旺季备货启动，订单超预期",
    "券商板块异动拉升，多股封涨停",
    "人工智能算力需求持续旺盛，服务器订单饱满",
    "国际金价创年内新高，黄金股跟涨",
    "多城优化楼市政策，地产链情绪回暖",
    "白酒龙头发布年报，净利润增长15%",
    "储能项目集中招标，规模创年内新高",
    "港股科技股集体走强，恒生科技指数涨逾2%",
};

}  // namespace

DemoPublisher::DemoPublisher(NewsStore& store, std::chrono::duration<double> period)
    : m_store(store),
      m_period(std::chrono::duration_cast<std::chrono::steady_clock::duration>(period)),
      m_thread([this](std::stop_token stop) { run(std::move(stop)); }) {}

void DemoPublisher::run(std::stop_token stop) {
  // Seeded from random_device, so each run publishes a different sequence.
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> channel(0, kChannels.size() - 1);
  std::uniform_int_distribution<std::size_t> headline(0, kHeadlines.size() - 1);
  std::bernoulli_distribution membersOnly(0.25);

  std::unique_lock lock(m_mutex);
  // With a predicate that is always false, wait_for returns false both when the period runs out
  // and when stop is requested, which wakes it at once; the next line tells the two apart.
  while (!m_wake.wait_for(lock, stop, m_period, [] { return false; })) {
    if (stop.stop_requested()) return;
    // publish copies the text and flag into strings owned by the store, so the string_view table
    // entries need not outlive anything.
    m_store.publish(kChannels[channel(random)], kHeadlines[headline(random)],
                    membersOnly(random) ? "VIP" : "");
  }
}

}  // namespace marovia::newsdesk
