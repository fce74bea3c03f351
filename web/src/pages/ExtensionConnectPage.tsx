import { PageTitle } from './PageTitle';

export default function ExtensionConnectPage() {
  return <PageTitle title="连接浏览器插件" />;
}
