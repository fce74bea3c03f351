import { DesktopStatus } from '../DesktopStatus';
import { PageTitle } from './PageTitle';

export default function WelcomePage() {
  return (
    <main className="page welcome">
      <PageTitle title="晓笺" kicker="私人纸刊" />
      <DesktopStatus />
    </main>
  );
}
