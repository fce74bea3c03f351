import { PageTitle } from './PageTitle';

export default function ExtensionPage() {
  return <PageTitle title="浏览器插件" />;
}
