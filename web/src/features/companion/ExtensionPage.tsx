// What the browser companion reads, where to get it and how to load it in developer mode.
// Public: a visitor may arrive here before having an account.
import { useState } from 'react';
import { Link } from 'react-router';
import { useAuth } from '../../data/auth';
import { copyToClipboard } from '../../kit/clipboard';
import { defaultBrowser, extensionsAddress, readUserAgent, type CompanionBrowser } from './companion';
import { BellIcon, Icon } from '../../kit/icons';
import { useToast } from '../../kit/Toast';
import {
  COMPANION_FILE_NAME,
  COMPANION_SIZE_LABEL,
  COMPANION_VERSION,
  PRIVACY_CONTACT,
  companionInstallPageUrl,
  companionPackageUrl,
} from '../../data/site';
import './extension.css';

const BROWSERS: Array<[CompanionBrowser, string]> = [
  ['edge', 'Microsoft Edge（推荐）'],
  ['chrome', 'Google Chrome'],
];

function userAgent(): string {
  try {
    return window.navigator.userAgent ?? '';
  } catch {
    return '';
  }
}

function CompanionHeader() {
  const auth = useAuth();
  const signedIn = auth.status === 'ready' || auth.status === 'offline';
  return (
    <header className="solo-head">
      <div className="solo-head-row ext-head-row">
        <Link className="brand" to={signedIn ? '/issue' : '/welcome'}>
          <BellIcon />
          晓笺闻卷
        </Link>
        <nav className="solo-head-links" aria-label="伴侣页">
          {signedIn ? (
            <>
              <Link className="btn btn-ghost btn-sm" to="/sample">
                先翻今日刊样刊
              </Link>
              <Link className="btn btn-line btn-sm" to="/me">
                回到我的书架
              </Link>
            </>
          ) : (
            <Link className="btn btn-line btn-sm" to="/welcome">
              登录 / 开通
            </Link>
          )}
        </nav>
      </div>
    </header>
  );
}

export default function ExtensionPage() {
  const { toast } = useToast();
  const [info] = useState(() => readUserAgent(userAgent()));
  const [browser, setBrowser] = useState<CompanionBrowser>(() => defaultBrowser(info));
  const address = extensionsAddress(browser);

  const copy = async (text: string, done: string) => {
    toast((await copyToClipboard(text)) ? done : `请手动复制：${text}`);
  };

  return (
    <div className="ext">
      <CompanionHeader />
      <main id="main" className="ext-main">
        <section className="card ext-hero">
          <p className="ext-badge">
            <Icon name="bolt" size={13} />
            浏览器收藏同步伴侣 · v{COMPANION_VERSION}
          </p>
          <h1 className="page-title ext-title">在本地浏览器里，把抖音收藏安静收进《今日刊》</h1>
          <p className="ext-lede">
            不用云端扫码，不会让你的抖音号在别的城市登录。伴侣只读取标题、作者、时长这些公开基础信息；已经有人读过的篇目 0 积分直接成刊，需要花积分的新视频先看明细再由你确认。
          </p>
          {info.phone ? (
            <div className="ext-phone">
              <p className="ext-phone-title">
                <Icon name="phone" size={16} />
                你现在用的是手机浏览器
              </p>
              <p>
                手机刷到单条好视频可以直接在书架里「粘贴链接」随手收；想批量同步整个抖音收藏夹时，把下方链接发到电脑的 Edge 或 Chrome 打开即可安装伴侣。
              </p>
              <button
                type="button"
                className="btn btn-seal btn-lg"
                onClick={() => void copy(companionInstallPageUrl(), '已复制安装页链接，去电脑浏览器粘贴打开即可')}
              >
                <Icon name="copy" />
                复制电脑安装页链接
              </button>
            </div>
          ) : (
            <>
              <div className="ext-cta">
                <a className="btn btn-seal btn-lg" href={companionPackageUrl()} download={COMPANION_FILE_NAME} rel="noopener noreferrer">
                  <Icon name="download" />
                  下载伴侣安装包（v{COMPANION_VERSION} · {COMPANION_SIZE_LABEL}）
                </a>
                <Link className="ext-more" to="/sample">
                  先看一眼今日刊成刊效果 →
                </Link>
              </div>
              <p className="ext-note">
                Edge 外接商店与 Chrome 应用商店已同步准备提审，过审后将支持商店一键安装；当前内测期请先使用离线安装包。
              </p>
            </>
          )}
        </section>

        <section className="card ext-install" aria-labelledby="ext-install-title">
          <div className="ext-install-head">
            <h2 id="ext-install-title" className="section-title ext-install-title">
              内测期三步安装（{info.mac ? 'macOS' : 'Windows'} · {browser === 'edge' ? 'Microsoft Edge' : 'Google Chrome'}）
            </h2>
            <div className="chips" role="group" aria-label="选择浏览器">
              {BROWSERS.map(([id, label]) => (
                <button key={id} type="button" aria-pressed={browser === id} onClick={() => setBrowser(id)}>
                  {label}
                </button>
              ))}
            </div>
          </div>
          <ol className="ext-steps">
            <li>
              <b>下载并解压：</b>
              点击上方按钮下载压缩包，{info.mac ? '双击解压' : '右键「全部解压缩」'}
              得到一个文件夹（请确认打开文件夹后直接能看到图标和扩展配置文件，不要再套一层空文件夹）。
            </li>
            <li>
              <b>打开浏览器的扩展管理页：</b>
              新建标签页，粘贴打开 <code className="ext-code">{address}</code>
              <button
                type="button"
                className="ext-copy"
                onClick={() => void copy(address, `已复制 ${address}，粘贴到地址栏回车即可`)}
              >
                <Icon name="copy" size={13} />
                一键复制地址
              </button>
              ，然后打开页面里的<b>「开发人员模式」</b>开关。
            </li>
            <li>
              <b>加载扩展文件夹：</b>
              点击<b>「加载解压缩的扩展」</b>
              （或直接把解压后的文件夹拖进该页面），装好后自动弹出欢迎向导，点一下「一键连接我的晓笺」即可开始同步最新 30 条。
            </li>
          </ol>
          <p className="ext-tip">
            小提示：安装完成后，可以点浏览器右上角的拼图图标，把「晓笺闻卷」固定到工具栏；后续上架 Edge / Chrome 官方商店后即可直接一键安装与自动更新。
          </p>
        </section>

        <section id="privacy" className="card ext-privacy" aria-labelledby="ext-privacy-title">
          <h2 id="ext-privacy-title" className="section-title">
            隐私与权限承诺
          </h2>
          <dl className="ext-promises">
            <div>
              <dt>只收集什么：</dt>
              <dd>仅在你主动同步时，向你的晓笺账号上传公开视频的编号、标题、作者、时长、封面图与收藏时间。</dd>
            </div>
            <div>
              <dt>绝不碰什么：</dt>
              <dd>不读取、不记录、不上传任何抖音登录状态、手机号、密码或含签名的音视频直链，也不采集任何其他网站的浏览记录。</dd>
            </div>
            <div>
              <dt>随时可解除：</dt>
              <dd>你可随时在伴侣卡片点击「断开连接」，或在晓笺网页「我的 → 设备与账号」里一键移除该设备。</dd>
            </div>
          </dl>
          <p className="ext-small">
            独立声明：晓笺闻卷为独立阅读整理工具，与抖音无官方授权或隶属关系。隐私问题或数据删除请求，请写信至{' '}
            <a className="lnk" href={`mailto:${PRIVACY_CONTACT}`}>
              {PRIVACY_CONTACT}
            </a>
            ，我们会核实身份后尽快处理。
          </p>
        </section>
      </main>
    </div>
  );
}
